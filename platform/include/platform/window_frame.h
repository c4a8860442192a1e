#pragma once
// The frame round a top-level window. On X11 a window manager puts it there once the window is
// mapped and tells its size in the window's _NET_FRAME_EXTENTS; until then the frame is unknown,
// and a window placed without it can have its title bar off the screen. On Windows the system
// draws the frame itself and the toolkit knows it from the start.
#include <cstdint>
#include <optional>

namespace platform {

struct FrameExtents {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Whether a window manager frames the windows and tells the frame after the window is mapped
// (X11 with a window manager that announces itself on the root window); false where no one
// will (X11 without one, or Windows, where the toolkit knows the frame).
bool frame_told_later();

// The frame that the window manager has given `window` (_NET_FRAME_EXTENTS); nothing until it
// has set one, or where frames are not told that way.
std::optional<FrameExtents> frame_extents(std::uintptr_t window);

// Whether `event`, a native event of the UI toolkit of the kind named `type`, tells of a change
// to `window`'s frame or place: its frame extents set, the window put into a frame, moved,
// resized or mapped.
bool is_frame_event(const char* type, const void* event, std::uintptr_t window);

}  // namespace platform
