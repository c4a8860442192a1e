// Window frames on X11: what the window manager says in _NET_FRAME_EXTENTS, read on a connection
// of our own, and the toolkit's XCB events that tell of a frame or a place changing.
#include "platform/window_frame.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "xcb_util.h"

namespace platform {
namespace {

// Opened at the first use and kept while the process runs.
struct FrameDisplay {
    std::mutex mutex;
    xcb::Connection connection;
    xcb_atom_t extents = connection.ok() ? connection.atom("_NET_FRAME_EXTENTS") : XCB_NONE;
    xcb_atom_t supported = connection.ok() ? connection.atom("_NET_SUPPORTED") : XCB_NONE;
    xcb_atom_t check = connection.ok() ? connection.atom("_NET_SUPPORTING_WM_CHECK") : XCB_NONE;

    // The 32-bit values of `property` on `window`; empty when it is not set.
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                         std::uint32_t most) const {
        xcb_connection_t* c = connection.get();
        xcb::Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, type, 0, most), nullptr));
        if (!r || r->format != 32 || r->type != type) return {};
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
        return {v, v + xcb_get_property_value_length(r.get()) / 4};
    }
};

FrameDisplay* frame_display() {
    static auto* d = new FrameDisplay;  // used until the process ends
    return d->connection.ok() ? d : nullptr;
}

}  // namespace

bool frame_told_later() {
    FrameDisplay* d = frame_display();
    if (!d) return false;
    std::lock_guard lock(d->mutex);
    // A window manager announces itself by a window of its own, named on the root window and
    // naming itself (EWMH); without one nothing frames the windows.
    const xcb_window_t root = d->connection.root();
    const auto wm = d->cardinals(root, d->check, XCB_ATOM_WINDOW, 1);
    if (wm.empty() || d->cardinals(wm[0], d->check, XCB_ATOM_WINDOW, 1) != wm) return false;
    for (std::uint32_t a : d->cardinals(root, d->supported, XCB_ATOM_ATOM, 4096))
        if (a == d->extents) return true;
    return false;
}

std::optional<FrameExtents> frame_extents(std::uintptr_t window) {
    FrameDisplay* d = frame_display();
    if (!d || !window) return std::nullopt;
    std::lock_guard lock(d->mutex);
    const auto v = d->cardinals(xcb_window_t(window), d->extents, XCB_ATOM_CARDINAL, 4);
    if (v.size() != 4) return std::nullopt;
    // Stored as left, right, top, bottom.
    return FrameExtents{
        .left = int(v[0]), .top = int(v[2]), .right = int(v[1]), .bottom = int(v[3])};
}

bool is_frame_event(const char* type, const void* event, std::uintptr_t window) {
    if (!event || !window || std::string_view(type) != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(event);
    const auto w = xcb_window_t(window);
    switch (xcb::event_type(e)) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            FrameDisplay* d = frame_display();
            return p->window == w && d && p->atom == d->extents;
        }
        case XCB_CONFIGURE_NOTIFY:
            return reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window == w;
        case XCB_REPARENT_NOTIFY:
            return reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window == w;
        case XCB_MAP_NOTIFY:
            return reinterpret_cast<const xcb_map_notify_event_t*>(e)->window == w;
        default:
            return false;
    }
}

}  // namespace platform
