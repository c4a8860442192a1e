// Window outlines on Windows: the desktop window manager always blends translucent windows, so
// no window needs a shape.
#include "platform/window_shape.h"

namespace platform {

bool compositing_active() { return true; }
bool set_window_shape(std::uintptr_t, const std::vector<ShapeRect>&) { return false; }
void clear_window_shape(std::uintptr_t) {}

}  // namespace platform
