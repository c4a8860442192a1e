/*
 * Finds the user's application data folders and the program's own path. The folders are asked for
 * on each call, while the path is read once at load and kept, a failure included.
 */
#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && raw) out = std::filesystem::path(raw);
    // The buffer is ours to free whether the call succeeded or not; null is accepted.
    CoTaskMemFree(raw);
    return out;
}

std::optional<std::filesystem::path> read_own_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A result that fills the buffer means the path was cut off, so the buffer doubles, 260 to
        // 520 to 1040, until there is room to spare.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

const std::optional<std::filesystem::path>& own_path() {
    // A local static, so it is ready even when another static initializer asks first.
    static const std::optional<std::filesystem::path> path = read_own_path();
    return path;
}

// Taken before main runs, so nothing the program does can rename the file first.
[[maybe_unused]] const auto& g_own_path_at_load = own_path();

}  // namespace

std::optional<std::filesystem::path> local_app_data() {
    return known_folder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> roaming_app_data() {
    return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> program_path() { return own_path(); }

}  // namespace platform
