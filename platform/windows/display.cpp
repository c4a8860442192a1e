#include "platform/display.h"

namespace platform {

// A Windows session always has a desktop to draw on.
std::optional<std::string> probe_display() { return std::nullopt; }
void release_display_probe() {}

}  // namespace platform
