#pragma once
// Per-user folders and the running program's own path.
#include <filesystem>
#include <optional>

namespace platform {

// Local application data: %LOCALAPPDATA% on Windows, $XDG_DATA_HOME (else ~/.local/share) here.
std::optional<std::filesystem::path> local_app_data();

// Roaming application data: %APPDATA% on Windows, $XDG_CONFIG_HOME (else ~/.config) here.
std::optional<std::filesystem::path> roaming_app_data();

// Full path of the running program file, when the system can tell it. It is read once, as the
// program loads: an update renames the running file to "<program>.old", and the system's answer
// after that names the renamed file, while a restart and the autostart entry want this path.
std::optional<std::filesystem::path> program_path();

}  // namespace platform
