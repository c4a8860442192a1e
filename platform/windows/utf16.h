/*
 * Converts text with two calls to the system, one for the length and one for the characters, and
 * turns an error code into trimmed UTF-8 text through the same conversion.
 */
#pragma once
// UTF-8 and the system's UTF-16 strings, and the system's text for an error code.
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win {

inline std::wstring widen(std::string_view s) {
    // The system call rejects a length of 0, so empty text returns before it.
    if (s.empty()) return {};
    // The explicit length means no terminator is counted in n: "ż" is 2 bytes in and 1 unit out.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

inline std::string narrow(const wchar_t* s, std::size_t len) {
    if (len == 0) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    // The system allocates the buffer and stores its address in buf, hence the cast and the
    // LocalFree below.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n ? narrow(buf, n) : "error " + std::to_string(code);
    if (buf) LocalFree(buf);
    // System messages end in a line break, which would split the caller's line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace platform::win
