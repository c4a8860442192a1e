/*
 * Turns starting at logon on or off for the current user through one string value under the Run
 * key, and reads that value back. set_autostart writes the command line autostart_command builds,
 * and autostart_target takes the program's path out of it again, so the quoting in the two has to
 * match. Nothing is cached: each query or change opens the key, works on it and closes it.
 */
#include "platform/autostart.h"

#include <windows.h>

#include <string>

#include "utf16.h"

namespace platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"QORV Voice";

using win::narrow;
using win::widen;

std::string system_message(LSTATUS code) { return win::system_message(static_cast<DWORD>(code)); }

// Our Run value when it is there as a string.
std::optional<std::wstring> run_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    LSTATUS st = RegQueryValueExW(key, kValueName, nullptr, &type, nullptr, &size);
    std::optional<std::wstring> out;
    if (st == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // size counts bytes, so 20 bytes give 10 characters plus one spare, which also keeps the
        // buffer non-empty for an empty value.
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        st = RegQueryValueExW(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                              &size);
        if (st == ERROR_SUCCESS) {
            // The second query sets size to the bytes it really read. A stored string may come
            // with or without its terminator, so trailing nulls are stripped rather than one being
            // assumed.
            buf.resize(size / sizeof(wchar_t));
            while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
            out = std::move(buf);
        }
    }
    RegCloseKey(key);
    return out;
}

}  // namespace

std::string autostart_command(const std::filesystem::path& program) {
    return "\"" + narrow(program.native().c_str(), program.native().size()) + "\" --hidden";
}

std::optional<std::string> set_autostart(bool on, const std::filesystem::path& program) {
    HKEY key = nullptr;
    LSTATUS st = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                                 KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
    if (st != ERROR_SUCCESS) return "Run key: " + system_message(st);
    std::optional<std::string> failure;
    if (on) {
        if (program.empty()) {
            failure = "the program's own path is unknown";
        } else {
            std::wstring value = widen(autostart_command(program));
            // REG_SZ data is measured in bytes with the terminator included: 10 characters are
            // written as 22 bytes.
            st = RegSetValueExW(key, kValueName, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
            if (st != ERROR_SUCCESS) failure = "Run value: " + system_message(st);
        }
    } else {
        st = RegDeleteValueW(key, kValueName);
        // A value that is already gone counts as success, so switching off twice reports no
        // failure.
        if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND)
            failure = "Run value: " + system_message(st);
    }
    RegCloseKey(key);
    return failure;
}

bool autostart_enabled() { return run_value().has_value(); }

std::optional<std::filesystem::path> autostart_target() {
    auto value = run_value();
    if (!value) return std::nullopt;
    // The quoted path autostart_command writes, or a bare one up to the first space.
    const std::wstring& v = *value;
    if (!v.empty() && v[0] == L'"') {
        const auto end = v.find(L'"', 1);
        // For "C:\q.exe" --hidden the closing quote is at index 9, so 8 characters are taken from
        // index 1. With no closing quote the rest of the value is taken.
        return std::filesystem::path(v.substr(1, end == std::wstring::npos ? end : end - 1));
    }
    return std::filesystem::path(v.substr(0, v.find(L' ')));
}

}  // namespace platform
