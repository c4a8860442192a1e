// A tiny child for the process tests: it reports what it received (its command line split as the
// system splits it, its folders, its standard streams) or exits and sleeps as asked.
//   echo ARGS...        each argument, UTF-8, NUL-terminated, to standard output
//   exit CODE           exits with CODE (decimal or 0x hexadecimal)
//   sleep               waits until it is ended
//   streams             "out" to standard output, "err" to standard error, then what standard input
//   gave where               its current folder and its own program path, NUL-terminated to FILE
//   ARGS...     like echo, but into FILE (for children that inherit the caller's streams) parent
//   FILE         starts itself sleeping as its own child, writes that child's id into FILE,
//                       and waits until it is ended
//   loose FILE          starts itself sleeping with a plain CreateProcess (no job of its own),
//                       writes that child's id into FILE, and waits until it is ended
//   renamed FILE        renames its own program file to "<file>.old", as an update does, then
//                       writes its program path into FILE
//   up FILE ARGS...     takes the handover it was started with and says "up", then like to
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/restart.h"
#include "utf16.h"

namespace {

using platform::win::narrow;

std::string utf8(const wchar_t* s) { return narrow(s, std::wcslen(s)); }

void put(HANDLE h, const std::string& bytes) {
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

// Written beside and renamed, so the waiting test never reads half a file.
bool write_whole(const std::wstring& file, const std::string& bytes) {
    const std::wstring part = file + L".part";
    HANDLE f = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    put(f, bytes);
    CloseHandle(f);
    return MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string joined(wchar_t** argv, int from, int argc) {
    std::string out;
    for (int i = from; i < argc; ++i) out += utf8(argv[i]) + '\0';
    return out;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 100;
    const std::wstring mode = argv[1];
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (mode == L"echo") {
        put(out, joined(argv, 2, argc));
    } else if (mode == L"exit" && argc == 3) {
        ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)));
    } else if (mode == L"sleep") {
        Sleep(INFINITE);
    } else if (mode == L"streams") {
        put(out, "out\n");
        put(GetStdHandle(STD_ERROR_HANDLE), "err\n");
        char buf[64];
        DWORD got = 0;
        const BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr);
        put(out,
            ok ? "stdin: " + std::to_string(got) + " bytes\n" : std::string("stdin: failed\n"));
    } else if (mode == L"where") {
        wchar_t cwd[32768];
        const DWORD n = GetCurrentDirectoryW(32768, cwd);
        const auto self = platform::program_path();
        put(out, narrow(cwd, n) + '\0' +
                     (self ? narrow(self->c_str(), self->native().size()) : "") + '\0');
    } else if (mode == L"to" && argc >= 3) {
        if (!write_whole(argv[2], joined(argv, 3, argc))) return 101;
    } else if (mode == L"up" && argc >= 3) {
        if (!platform::take_handover()) return 106;
        platform::say_up();
        if (!write_whole(argv[2], joined(argv, 3, argc))) return 101;
    } else if (mode == L"renamed" && argc == 3) {
        const auto self = platform::program_path();
        if (!self) return 103;
        if (!MoveFileExW(self->c_str(), (self->native() + L".old").c_str(), 0)) return 105;
        const auto after = platform::program_path();
        if (!write_whole(argv[2], after ? narrow(after->c_str(), after->native().size()) : ""))
            return 101;
    } else if (mode == L"parent" && argc == 3) {
        const auto self = platform::program_path();
        if (!self) return 103;
        auto started = platform::spawn_process(
            {*self, {"sleep"}, {}, std::filesystem::path(argv[2]).replace_extension(L".log")});
        if (!started.child) return 104;
        if (!write_whole(argv[2], std::to_string(started.child->id()))) return 101;
        Sleep(INFINITE);
    } else if (mode == L"loose" && argc == 3) {
        const auto self = platform::program_path();
        if (!self) return 103;
        std::wstring cmd = L"\"" + self->native() + L"\" sleep";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self->c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &si, &pi))
            return 104;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (!write_whole(argv[2], std::to_string(pi.dwProcessId))) return 101;
        Sleep(INFINITE);
    } else {
        return 100;
    }
    LocalFree(argv);
    return 0;
}
