// Window frames on Windows: the system draws them and the toolkit knows them from the window's
// style as soon as the window exists, so no frame is told later.
#include "platform/window_frame.h"

namespace platform {

bool frame_told_later() { return false; }
std::optional<FrameExtents> frame_extents(std::uintptr_t) { return std::nullopt; }
bool is_frame_event(const char*, const void*, std::uintptr_t) { return false; }

}  // namespace platform
