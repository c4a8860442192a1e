#include "platform/restart.h"

#include <spawn.h>

#include <system_error>

extern char** environ;

namespace platform {

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    std::string* why) {
    std::string path = program.string();
    std::vector<char*> argv;
    argv.push_back(path.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Nobody reaps the child: this process is about to end, and init takes it over.
    pid_t pid = 0;
    // The child reports a failed exec back here, so a file that cannot run is an error too.
    const int err = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0 && why) *why = std::error_code(err, std::generic_category()).message();
    return err == 0;
}

}  // namespace platform
