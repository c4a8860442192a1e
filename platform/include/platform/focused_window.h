#pragma once
// Which program the keyboard focus is in, asked just before keys are sent there: a terminal
// takes other paste keys than other windows, and treats Ctrl+C and Ctrl+Z as signals.
#include <optional>
#include <string>

namespace platform {

// The two names a window gives its class (X11's WM_CLASS: instance, then class).
struct WindowClass {
    std::string instance;
    std::string name;
    // How the window was found, for the log ("active window 0x400003").
    std::string found_by;
};

// The class of the focused top-level window: the window manager's active window when it names
// one, else the input focus walked up to the window that carries a class. Empty when no window
// has the focus or the desktop cannot tell; the Windows build does not ask and is always empty.
std::optional<WindowClass> focused_window_class();

}  // namespace platform
