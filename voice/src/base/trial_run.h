#pragma once
// Trials of files that may end the process that uses them (an engine given model or voice data
// it cannot read crashes or exits): this program, run in a child with a hidden switch, uses them
// first; a folder whose files passed keeps a marker of them, so they are tried once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace qorv {

// Runs `program` with `args` (standard input and output the null device, standard error read
// back) and waits for it. Ok: it ended with status 0. Otherwise the error `refused`, with the
// causes "the <what> ended with status N" and the last line the child wrote on standard error
// (the whole output goes to the debug log); `unrunnable` when it cannot be started.
Status run_trial(const std::filesystem::path& program, const std::vector<std::string>& args,
                 std::string_view what, const std::string& refused, const std::string& unrunnable);

// "<label> <size> <time>\n" of one file, nullopt when it cannot be read: a line of a marker.
std::optional<std::string> trial_file_line(const std::filesystem::path& file,
                                           const std::string& label);

// Whether `marker` holds exactly `signature`; writing it (a failed write only costs a new trial).
bool trial_marker_holds(const std::filesystem::path& marker, const std::string& signature);
void write_trial_marker(const std::filesystem::path& marker, const std::string& signature);

}  // namespace qorv
