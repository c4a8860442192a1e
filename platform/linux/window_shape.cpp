// Window outlines on X11: the SHAPE extension on a connection of its own, and the compositing
// manager told by the owner of the screen's _NET_WM_CM_S<n> selection.
#include "platform/window_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <mutex>
#include <string>

namespace platform {
namespace {

// Opened at the first use and kept: the shape follows every step of the pill's slide.
struct ShapeDisplay {
    std::mutex mutex;
    Display* dpy = nullptr;
    bool tried = false;
    bool has_shape = false;

    Display* get() {
        if (!tried) {
            tried = true;
            dpy = XOpenDisplay(nullptr);
            int ev = 0, err = 0;
            has_shape = dpy && XShapeQueryExtension(dpy, &ev, &err);
        }
        return dpy;
    }
};

ShapeDisplay& shape_display() {
    static auto* d = new ShapeDisplay;  // used until the process ends
    return *d;
}

}  // namespace

bool compositing_active() {
    auto& d = shape_display();
    std::lock_guard lock(d.mutex);
    Display* dpy = d.get();
    if (!dpy) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    return XGetSelectionOwner(dpy, selection) != None;
}

bool set_window_shape(std::uintptr_t window, const std::vector<ShapeRect>& rects) {
    auto& d = shape_display();
    std::lock_guard lock(d.mutex);
    Display* dpy = d.get();
    if (!dpy || !d.has_shape || !window) return false;
    std::vector<XRectangle> xr;
    xr.reserve(rects.size());
    for (const ShapeRect& r : rects) {
        if (r.width <= 0 || r.height <= 0) continue;
        xr.push_back({short(r.x), short(r.y), static_cast<unsigned short>(r.width),
                      static_cast<unsigned short>(r.height)});
    }
    XShapeCombineRectangles(dpy, Window(window), ShapeBounding, 0, 0, xr.data(), int(xr.size()),
                            ShapeSet, Unsorted);
    XFlush(dpy);
    return true;
}

void clear_window_shape(std::uintptr_t window) {
    auto& d = shape_display();
    std::lock_guard lock(d.mutex);
    Display* dpy = d.get();
    if (!dpy || !d.has_shape || !window) return;
    XShapeCombineMask(dpy, Window(window), ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(dpy);
}

}  // namespace platform
