#pragma once
// The autostart switch as a start finds it: an entry left on a program file that is gone is
// written again for the running program.
#include <filesystem>
#include <optional>

namespace qorv {

// Whether the program starts with the session, for the switch. An entry that names a program
// file no longer there (a copy moved away, or an older version's update that wrote
// "<program>.old" into it) is written again for `program`; when that cannot be done the answer
// is false, as such an entry starts nothing.
bool autostart_at_start(const std::optional<std::filesystem::path>& program);

}  // namespace qorv
