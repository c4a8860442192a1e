#pragma once
// Whether a window can be opened at all, asked before the UI toolkit starts (which would abort
// the process on its own when there is no display).
#include <optional>
#include <string>

namespace platform {

// Empty when a display is there; otherwise why not.
std::optional<std::string> probe_display();

}  // namespace platform
