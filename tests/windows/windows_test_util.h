#pragma once
// Helpers of the Windows layer's tests: temporary folders, files as bytes, the process's own handle
// count, and the few things only Wine offers (running a Linux program, such as xdotool, from
// inside).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "utf16.h"

namespace wintest {

namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::widen;

inline std::string narrow(const std::wstring& s) { return narrow(s.c_str(), s.size()); }

inline std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A fresh folder below the user's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    explicit TempDir(const std::string& name = "qorv test") {
        wchar_t base[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, base);
        static int counter = 0;
        path_ = fs::path(std::wstring(base, n)) /
                widen(name + " " + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(++counter));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / widen(name); }

  private:
    fs::path path_;
};

inline std::optional<std::string> read_file(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

inline bool write_file(const fs::path& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                    put == bytes.size();
    CloseHandle(h);
    return ok;
}

// The pieces of a text whose pieces each end with a NUL (how the echo child reports).
inline std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// This test program's own folder, read straight from the system.
inline fs::path own_folder() {
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    return fs::path(std::wstring(buf, n)).parent_path();
}

// How long a case waits for what it needs from the system: under Wine, a program's first start in
// a fresh prefix, or keys on their way back from the X server, can take many seconds on a machine
// kept busy by other work. Each wait ends as soon as its event comes.
inline constexpr std::chrono::milliseconds kPatience{std::chrono::seconds(120)};
inline constexpr DWORD kPatienceMs = DWORD(kPatience.count());

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Handles this process holds, from the system's handle table (extended information class 64),
// so a leak of any kind shows; none when the system does not tell.
inline std::optional<std::size_t> own_handle_count() {
    struct Entry {
        void* object;
        ULONG_PTR process_id;
        ULONG_PTR handle;
        ULONG access;
        USHORT backtrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return std::nullopt;
    std::vector<unsigned char> buf(1 << 20);
    ULONG needed = 0;
    LONG st;
    constexpr LONG kTooSmall = static_cast<LONG>(0xC0000004);
    while ((st = query(64, buf.data(), static_cast<ULONG>(buf.size()), &needed)) == kTooSmall)
        buf.resize(buf.size() * 2);
    if (st != 0) return std::nullopt;
    const auto* table = reinterpret_cast<const Table*>(buf.data());
    std::size_t mine = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i)
        if (table->entries[i].process_id == GetCurrentProcessId()) ++mine;
    return mine;
}

// Wine runs a Linux program for us through an export of its own ntdll; real Windows has none.
inline bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Runs a Linux program and waits for it; false when this is no Wine or the start failed.
inline bool run_linux_program(std::vector<std::string> argv) {
    using Spawn = LONG(CDECL*)(char* const*, int);
    auto spawn = reinterpret_cast<Spawn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return false;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    return spawn(args.data(), 1) == 0;
}

}  // namespace wintest
