#pragma once
// Whether a window can be opened at all, asked before the UI toolkit starts (which would abort
// the process on its own when there is no display).
#include <optional>
#include <string>

namespace platform {

// Empty when a display is there; otherwise why not. The probe's connection stays open until
// release_display_probe(): an X server resets when its last client leaves, and the toolkit's
// own connection would otherwise arrive in the middle of that reset.
std::optional<std::string> probe_display();
void release_display_probe();

}  // namespace platform
