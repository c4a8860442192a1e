/*
 * Opens the system's sound settings by starting explorer with their settings address.
 */
#include "platform/desktop.h"

#include <windows.h>

#include <string>

namespace platform {

std::optional<std::string> open_sound_settings() {
    // An array we own, because CreateProcessW may write into the command line.
    std::wstring cmd = L"explorer ms-settings:sound";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return "explorer would not start (error " + std::to_string(GetLastError()) + ")";
    // Closing the handles does not end explorer; it only drops our hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::nullopt;
}

}  // namespace platform
