/*
 * Opens the desktop's sound settings by starting the first tool from a short list that is found on
 * PATH. The search goes by PATH alone, and the tool is started directly, with no shell to
 * interpret its arguments. The caller gets an empty result on success, or a sentence saying why
 * nothing opened.
 */
#include "platform/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Starts a program without a shell, stdin from /dev/null; a detached thread reaps it.
bool spawn_detached(std::vector<std::string> argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    // These pointers reach into the strings of `argv`, which is this function's own copy and
    // outlives the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    // Without a wait the finished child would stay a zombie for as long as this program runs.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string file = p.substr(start, end - start) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return true;
        // With PATH "/usr/bin:/bin", `start` goes 0, 9, 14; 14 is past the size of 13, so the loop
        // ends.
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> open_sound_settings() {
    // The first tool that is installed, with its arguments.
    const std::vector<std::vector<std::string>> tools = {{"gnome-control-center", "sound"},
                                                         {"pavucontrol"}};
    std::string names;
    for (const auto& tool : tools) {
        if (!on_path(tool[0])) {
            names += (names.empty() ? "" : ", ") + tool[0];
            continue;
        }
        // A tool that is installed but fails to start ends the search; the next one is not tried.
        if (spawn_detached(tool)) return std::nullopt;
        return tool[0] + " would not start";
    }
    return "no sound settings tool is installed (looked for " + names + " on PATH)";
}

}  // namespace platform
