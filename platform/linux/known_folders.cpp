#include "platform/known_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the home fallback applies.
std::optional<std::filesystem::path> xdg_folder(const char* var, const char* home_relative) {
    if (const char* v = std::getenv(var); v && *v == '/') return std::filesystem::path(v);
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::nullopt;
    return std::filesystem::path(home) / home_relative;
}

std::optional<std::filesystem::path> read_own_path() {
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

const std::optional<std::filesystem::path>& own_path() {
    static const std::optional<std::filesystem::path> path = read_own_path();
    return path;
}

// Taken before main runs, so nothing the program does can rename the file first.
[[maybe_unused]] const auto& g_own_path_at_load = own_path();

}  // namespace

std::optional<std::filesystem::path> local_app_data() {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> roaming_app_data() {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> program_path() { return own_path(); }

}  // namespace platform
