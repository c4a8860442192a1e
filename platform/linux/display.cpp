#include "platform/display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<std::string> probe_display() {
    // Only the X11 back-end needs the X server; offscreen and other back-ends draw without one.
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && *qpa && !std::string_view(qpa).starts_with("xcb")) return std::nullopt;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::string("no display: DISPLAY is not set");
    Display* d = XOpenDisplay(name);
    if (!d) return "no display: cannot open X display \"" + std::string(name) + "\"";
    XCloseDisplay(d);
    return std::nullopt;
}

}  // namespace platform
