#pragma once
// The outline of a top-level window on the desktop: whether translucent pixels are blended
// (a compositing manager draws the screen) and, where they are not, a shape that leaves only the
// window's visible body on screen.
#include <cstdint>
#include <vector>

namespace platform {

struct ShapeRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// True when translucent window pixels show what lies below: on X11 while a compositing manager
// holds the screen's _NET_WM_CM_S<n> selection; always on Windows.
bool compositing_active();

// Makes the rectangles (window pixels) the window's whole outline; an empty list leaves nothing
// of it on screen. False where the system cannot shape windows.
bool set_window_shape(std::uintptr_t window, const std::vector<ShapeRect>& rects);

// The window's outline is its rectangle again.
void clear_window_shape(std::uintptr_t window);

}  // namespace platform
