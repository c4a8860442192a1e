#include "platform/display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

Display* g_probe = nullptr;  // start-up's main thread only

}  // namespace

std::optional<std::string> probe_display() {
    // Only the X11 back-end needs the X server; offscreen and other back-ends draw without one.
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && *qpa && !std::string_view(qpa).starts_with("xcb")) return std::nullopt;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::string("no display: DISPLAY is not set");
    Display* d = XOpenDisplay(name);
    if (!d) return "no display: cannot open X display \"" + std::string(name) + "\"";
    release_display_probe();
    g_probe = d;
    return std::nullopt;
}

void release_display_probe() {
    if (g_probe) XCloseDisplay(g_probe);
    g_probe = nullptr;
}

}  // namespace platform
