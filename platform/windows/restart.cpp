// The handover to a new version: the new process inherits the write end of a pipe, on which it
// says "up", and a handle of this process, whose end it waits for; both are named in
// QORV_HANDOVER. A program of the windows subsystem has no standard error worth passing on, so
// the new process's words are not collected here.
#include "platform/restart.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <optional>

#include "utf16.h"

namespace platform {
namespace {

constexpr const wchar_t* kEnv = L"QORV_HANDOVER";

// One argument quoted the way the C runtime splits a command line.
std::wstring quote(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring handle_text(HANDLE h) {
    return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
}

std::optional<HANDLE> parse_handle(const std::wstring& text) {
    if (text.empty()) return std::nullopt;
    wchar_t* end = nullptr;
    const unsigned long long v = std::wcstoull(text.c_str(), &end, 10);
    if (!end || *end != L'\0' || v == 0) return std::nullopt;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v));
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) return std::nullopt;
    return h;
}

Handover::Refusal refusal_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Handover::Refusal::Missing;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_BAD_FORMAT:
            return Handover::Refusal::NotAProgram;
        case ERROR_ACCESS_DENIED:
            return Handover::Refusal::NotAllowed;
        default:
            return Handover::Refusal::Other;
    }
}

// The new side's pipe end and the old process.
HANDLE g_up = nullptr;
HANDLE g_predecessor = nullptr;

}  // namespace

Handover hand_over(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds limit, WhenSilent silent) {
    Handover out;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE up_read = nullptr, up_write = nullptr, self = nullptr;
    if (!CreatePipe(&up_read, &up_write, &inherit, 0)) {
        out.error = win::system_message(GetLastError());
        return out;
    }
    SetHandleInformation(up_read, HANDLE_FLAG_INHERIT, 0);
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE, TRUE, 0)) {
        out.error = win::system_message(GetLastError());
        CloseHandle(up_read);
        CloseHandle(up_write);
        return out;
    }
    std::wstring cmd = quote(program.wstring());
    for (const auto& a : args) cmd += L" " + quote(win::widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The old process is at its end and starts nothing else meanwhile.
    SetEnvironmentVariableW(kEnv, (handle_text(up_write) + L":" + handle_text(self)).c_str());
    // Suspended until it is in a job of its own, so a version that does not come up is ended
    // with all it started.
    const BOOL started = CreateProcessW(program.wstring().c_str(), cmd.data(), nullptr, nullptr,
                                        TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    const DWORD start_error = GetLastError();
    SetEnvironmentVariableW(kEnv, nullptr);
    CloseHandle(up_write);
    CloseHandle(self);
    if (!started) {
        out.error = win::system_message(start_error);
        out.refusal = refusal_of(start_error);
        CloseHandle(up_read);
        return out;
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    // Outside a job (none, or a system that refuses nesting) it still runs; only it is ended then.
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    auto end_all = [&] {
        if (job) TerminateJobObject(job, 1);
        TerminateProcess(pi.hProcess, 1);
    };
    out.id = pi.dwProcessId;

    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    std::string said;
    // What it said so far, read without waiting; true once that holds its "up".
    auto said_up = [&] {
        DWORD ready = 0;
        while (PeekNamedPipe(up_read, nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
            char buf[64];
            DWORD got = 0;
            if (!ReadFile(up_read, buf, sizeof buf, &got, nullptr) || got == 0) break;
            said.append(buf, got);
        }
        return said.find("up\n") != std::string::npos;
    };
    for (;;) {
        if (said_up()) {
            out.end = Handover::End::Up;
            break;
        }
        const ULONGLONG now = GetTickCount64();
        const DWORD step =
            now >= until ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(until - now, 50));
        if (WaitForSingleObject(pi.hProcess, step) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            // An "up" said just before it ended still counts: it came up.
            out.end = said_up() ? Handover::End::Up : Handover::End::Ended;
            out.status.code = code;
            if (out.end == Handover::End::Ended && job) TerminateJobObject(job, 1);
            break;
        }
        if (GetTickCount64() >= until) {
            out.end = Handover::End::Silent;
            if (silent == WhenSilent::End) {
                end_all();
                WaitForSingleObject(pi.hProcess, INFINITE);
                DWORD code = 0;
                GetExitCodeProcess(pi.hProcess, &code);
                out.status.code = code;
            }
            break;
        }
    }
    // Without the kill-on-close limit the job's end leaves one that came up (or was left) running.
    if (job) CloseHandle(job);
    CloseHandle(up_read);
    CloseHandle(pi.hProcess);
    return out;
}

bool take_handover() {
    wchar_t buf[128];
    const DWORD n = GetEnvironmentVariableW(kEnv, buf, 128);
    if (n == 0 || n >= 128) return false;
    SetEnvironmentVariableW(kEnv, nullptr);
    const std::wstring text(buf, n);
    const auto colon = text.find(L':');
    if (colon == std::wstring::npos) return false;
    const auto up = parse_handle(text.substr(0, colon));
    const auto predecessor = parse_handle(text.substr(colon + 1));
    if (!up) return false;
    g_up = *up;
    SetHandleInformation(g_up, HANDLE_FLAG_INHERIT, 0);
    if (predecessor) {
        g_predecessor = *predecessor;
        SetHandleInformation(g_predecessor, HANDLE_FLAG_INHERIT, 0);
    }
    return true;
}

void say_up() {
    if (!g_up) return;
    DWORD written = 0;
    WriteFile(g_up, "up\n", 3, &written, nullptr);
    CloseHandle(g_up);
    g_up = nullptr;
}

void wait_for_predecessor() {
    if (!g_predecessor) return;
    WaitForSingleObject(g_predecessor, INFINITE);
    CloseHandle(g_predecessor);
    g_predecessor = nullptr;
}

}  // namespace platform
