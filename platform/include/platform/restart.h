#pragma once
// Starting the program anew after an update: a new process from the given file with the given
// arguments, inheriting the standard streams, not waited for.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// False when the process could not be started (the file is missing, not runnable, not a program
// for this system); `why`, when given, then gets the system's text.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    std::string* why = nullptr);

}  // namespace platform
