#pragma once
// What the X11 selection code shares: an owned XCB connection, replies freed on their own, atoms
// by name, and events waited for with a deadline. XCB because a request about a window that has
// gone comes back as an error value here, where Xlib would call the process-wide error handler.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform::xcb {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;
using Event = Reply<xcb_generic_event_t>;

using Clock = std::chrono::steady_clock;

class Connection {
  public:
    Connection() : c_(xcb_connect(nullptr, &screen_number_)) {}
    ~Connection() { xcb_disconnect(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False when there is no display (xcb_connect always returns an object to free).
    bool ok() const { return !xcb_connection_has_error(c_); }
    xcb_connection_t* get() const { return c_; }

    xcb_window_t root() const {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_number_ && it.rem; ++i) xcb_screen_next(&it);
        return it.data ? it.data->root : XCB_NONE;
    }

    // An unmapped window of our own that reports changes of its properties.
    xcb_window_t make_window() const {
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          mask);
        return w;
    }

    xcb_atom_t atom(std::string_view name) const {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, std::uint16_t(name.size()), name.data()), nullptr));
        return r ? r->atom : XCB_NONE;
    }

    std::string atom_name(xcb_atom_t a) const {
        Reply<xcb_get_atom_name_reply_t> r(
            xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
        if (!r) return {};
        return std::string(xcb_get_atom_name_name(r.get()),
                           std::size_t(xcb_get_atom_name_name_length(r.get())));
    }

    xcb_window_t selection_owner(xcb_atom_t selection) const {
        Reply<xcb_get_selection_owner_reply_t> r(
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
        return r ? r->owner : XCB_NONE;
    }

    // The next event, or null once `until` has passed or the connection broke.
    Event next_event(Clock::time_point until) const {
        for (;;) {
            if (xcb_generic_event_t* e = xcb_poll_for_event(c_)) return Event(e);
            if (xcb_connection_has_error(c_)) return nullptr;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return nullptr;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, int(std::min<long long>(left.count(), 60'000)));
        }
    }

    // A server timestamp: the time of an empty append to a property of `window` (which must
    // report property changes). Other events that arrive first are dropped.
    xcb_timestamp_t server_time(xcb_window_t window, xcb_atom_t property,
                                std::chrono::milliseconds limit) const {
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(c_);
        const auto until = Clock::now() + limit;
        while (Event e = next_event(until)) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e.get());
            if (p->window == window && p->atom == property) return p->time;
        }
        return XCB_CURRENT_TIME;
    }

  private:
    int screen_number_ = 0;
    xcb_connection_t* c_;
};

inline std::uint8_t event_type(const xcb_generic_event_t* e) { return e->response_type & 0x7f; }

}  // namespace platform::xcb
