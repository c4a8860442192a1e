#pragma once
// Small desktop services.
#include <optional>
#include <string>

namespace platform {

// Opens the desktop's sound settings without waiting for them. Why not, when nothing could be
// started (no settings tool is installed, or it would not start); none once one is on its way.
std::optional<std::string> open_sound_settings();

}  // namespace platform
