/*
 * Starts child processes with their output sent to a file and tracks each to its end.
 * spawn_process opens the standard handles, creates the child suspended, puts it in the job and
 * resumes it; ChildAccess then hands the process and thread handles to a Child, which owns them.
 * kill, try_wait and wait share handle_, reaped_ and status_, and once reaped_ is set they answer
 * without asking the system. Destroying a Child, or moving another into it, ends a process that
 * has not been reaped.
 */
#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace platform {

// Fills a Child from a fresh PROCESS_INFORMATION. Both handles pass to the Child, so the caller
// must not close them.
struct ChildAccess {
    static Child make(const PROCESS_INFORMATION& pi) {
        Child c;
        c.id_ = pi.dwProcessId;
        c.handle_ = pi.hProcess;
        c.thread_ = pi.hThread;
        return c;
    }
};

namespace {

std::wstring widen(const std::string& s) {
    // The conversion call fails on a length of 0, so empty text is answered here.
    if (s.empty()) return {};
    // The first call only measures. With an explicit length no terminator is counted, and nulls
    // inside the text are kept.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string system_text(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    std::string out = narrow(text);
    out += " (os error " + std::to_string(code) + ")";
    return out;
}

// The job every child joins. Nothing closes its handle, so the system closes it when the program
// ends, however it ends, and then ends every child still in the job.
HANDLE children_job() {
    // Made once, on first use. If the job or its limit cannot be set up the result stays null, and
    // children then run without one.
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (j && !SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits,
                                          sizeof limits)) {
            CloseHandle(j);
            j = nullptr;
        }
        return j;
    }();
    return job;
}

// One argument quoted so that the C runtime's command-line parser gives it back unchanged.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    // Plain arguments go in as they are. An empty one must be quoted, or it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    for (size_t i = 0;; ++i) {
        // Backslashes are special to the parser only before a quote, so each run is counted first
        // and written once the character after it is known.
        size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++slashes;
        }
        if (i == arg.size()) {
            cmd.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // Doubled, plus one to escape the quote itself: one backslash before a quote becomes
            // three.
            cmd.append(slashes * 2 + 1, L'\\');
            cmd += L'"';
        } else {
            cmd.append(slashes, L'\\');
            cmd += arg[i];
        }
    }
    cmd += L'"';
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
    auto code = static_cast<std::uint32_t>(status.code);
    // Codes with the top bit set are usually system failure codes, known by their hex form:
    // 3221225477 is shown as 0xc0000005.
    if (code & 0x80000000u) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
        return std::string("exit code: ") + buf;
    }
    return "exit code: " + std::to_string(code);
}

// Goes through the assignment, whose release reads handle_ and reaped_, so the members need their
// initial values before this body runs.
Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended and its handles closed before the new one is taken over.
        release();
        id_ = other.id_;
        handle_ = other.handle_;
        thread_ = other.thread_;
        reaped_ = other.reaped_;
        status_ = other.status_;
        // The source is left empty, so its destructor neither ends the process nor closes the
        // handles again.
        other.id_ = 0;
        other.handle_ = nullptr;
        other.thread_ = nullptr;
        other.reaped_ = false;
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    // The wait after kill matters because termination is asynchronous: when release returns, the
    // process is gone and no longer holds its files.
    if (handle_ && !reaped_) {
        kill();
        wait();
    }
    if (thread_) CloseHandle(static_cast<HANDLE>(thread_));
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    thread_ = nullptr;
    id_ = 0;
    reaped_ = false;
}

bool Child::valid() const { return handle_ != nullptr; }

std::optional<ExitStatus> Child::try_wait() {
    if (!handle_) return std::nullopt;
    if (reaped_) return status_;
    // The handle is asked rather than the exit code, since the code for a running process, 259, is
    // also one a process may exit with.
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(static_cast<HANDLE>(handle_), &code)) return std::nullopt;
    // From here the status is kept, so later calls return the same answer.
    reaped_ = true;
    status_ = ExitStatus{false, static_cast<std::int64_t>(code)};
    return status_;
}

bool Child::kill() {
    if (!handle_ || reaped_) return true;
    // The child ends with exit code 1, which a later wait reports like an exit of its own.
    if (TerminateProcess(static_cast<HANDLE>(handle_), 1)) return true;
    // A process that has already ended refuses with access denied.
    return WaitForSingleObject(static_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0;
}

std::optional<ExitStatus> Child::wait() {
    if (!handle_) return std::nullopt;
    if (reaped_) return status_;
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE) != WAIT_OBJECT_0)
        return std::nullopt;
    // The process has ended, so this returns at once and records the status.
    return try_wait();
}

SpawnOutcome spawn_process(const SpawnSpec& spec) {
    SpawnOutcome out;
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;

    // Empties a file left from an earlier run. The sharing flags let others read, rename or delete
    // it while the child writes.
    HANDLE log = CreateFileW(spec.output_file.wstring().c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        out.error = system_text(GetLastError());
        return out;
    }
    // A second handle to the same open file: both share one write position, so output and errors
    // follow each other instead of overwriting.
    HANDLE err = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), log, GetCurrentProcess(), &err, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        out.error = system_text(GetLastError());
        CloseHandle(log);
        return out;
    }
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        out.error = system_text(GetLastError());
        CloseHandle(err);
        CloseHandle(log);
        return out;
    }

    // Only these three handles are inherited, not every inheritable handle of the program.
    HANDLE inherit[3] = {in, log, err};
    SIZE_T size = 0;
    // Expected to fail: it only reports how many bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    // The list keeps a pointer to inherit, not a copy, so the array must live until the list is
    // deleted.
    bool have_list = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                     UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                               sizeof inherit, nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = log;
    si.StartupInfo.hStdError = err;
    if (have_list) si.lpAttributeList = list;

    std::wstring program = spec.program.wstring();
    std::wstring cmd;
    // By convention the first argument is the program itself, quoted like the others.
    append_quoted(cmd, program);
    for (const auto& a : spec.args) {
        cmd += L' ';
        append_quoted(cmd, widen(a));
    }
    std::wstring dir = spec.working_dir.wstring();

    PROCESS_INFORMATION pi{};
    // Suspended until it is in the job, so not even its first instruction runs outside it.
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                  (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    // Inheritance must be on for the handle list to work. cmd is passed as a writable buffer
    // because the call may change it.
    BOOL ok = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi);
    // Saved now, because the cleanup below may replace the last error.
    DWORD code = ok ? 0 : GetLastError();
    if (have_list) DeleteProcThreadAttributeList(list);
    // The child has its own copies by now; ours are closed whether it started or not.
    CloseHandle(in);
    CloseHandle(err);
    CloseHandle(log);
    if (!ok) {
        out.error = system_text(code);
        return out;
    }
    // Outside the job (no job, or a system that refuses nesting) it still runs, as before.
    if (HANDLE job = children_job()) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    out.child = ChildAccess::make(pi);
    return out;
}

// May be 0 when the count is not known, so callers must allow for that.
unsigned processor_count() { return std::thread::hardware_concurrency(); }

}  // namespace platform
