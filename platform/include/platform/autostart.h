#pragma once
// Starting the program when the user signs in: the Run key value "QORV Voice" on Windows, an XDG
// autostart entry (qorv-voice.desktop in the autostart folder of $XDG_CONFIG_HOME, else
// ~/.config) here. Both start the program by its full path with --hidden, so it starts in the
// tray.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// What the entry runs: the quoted program path and " --hidden" (on Linux quoted as the
// desktop-entry Exec key wants it, before the file's own escapes).
std::string autostart_command(const std::filesystem::path& program);

// Puts the entry in place for `program` (on) or removes it (off; an absent entry is fine).
// Returns the system's reason (English) when that did not work.
std::optional<std::string> set_autostart(bool on, const std::filesystem::path& program);

// Whether an entry is in place now.
bool autostart_enabled();

// The program file the entry starts, as the entry names it; none without an entry.
std::optional<std::filesystem::path> autostart_target();

}  // namespace platform
