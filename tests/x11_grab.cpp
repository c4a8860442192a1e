// The grabs of another X client, for the keyboard tests.
#include "x11_grab.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/x11_keys.h"

namespace testutil {
namespace {

// Each probe opens its own connection to the X server, asks for a grab and judges by the reply or
// error. XKeyGrab turns a combination into a keycode and modifier mask and keeps both, because the
// ungrab must name the same pair. combination_grabbed reads the refusal of a temporary XKeyGrab,
// while keyboard_grabbed tries for the whole keyboard and gives it back if it succeeds.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Null on failure, with root left untouched. Even a failed xcb_connect returns an object that has
// to be disconnected.
xcb_connection_t* connect(std::uint32_t& root) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    root = it.data->root;
    return c;
}

// The lowest keycode that carries one of the key's keysyms, as Xlib's XKeysymToKeycode finds it.
std::uint8_t keycode_of(xcb_connection_t* c, std::uint32_t vk) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - first + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), std::uint8_t(count)), nullptr),
        &std::free);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    // Keysyms are tried in their listed order, each over all keycodes, so an earlier keysym wins
    // even on a higher keycode. With first = 8 and per = 7, keycode 10 starts at syms[14].
    for (std::uint32_t want : platform::keysyms_for_vk(vk))
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < per; ++i)
                if (syms[k * per + i] == want) return std::uint8_t(first + k);
    return 0;
}

// Alt and Super as the usual servers map them.
std::uint16_t modifiers_of(const Combination& c) {
    return std::uint16_t((c.ctrl ? XCB_MOD_MASK_CONTROL : 0) | (c.shift ? XCB_MOD_MASK_SHIFT : 0) |
                         (c.alt ? XCB_MOD_MASK_1 : 0) | (c.win ? XCB_MOD_MASK_4 : 0));
}

// Returns once the server has handled every request sent before.
void round_trip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

XKeyGrab::XKeyGrab(const Combination& combo) {
    conn_ = connect(root_);
    if (!conn_) return;
    keycode_ = keycode_of(conn_, combo.vk);
    modifiers_ = modifiers_of(combo);
    // Keycode 0 means any key in a grab request, so going on would grab every key with these
    // modifiers. Both held_ and refused_ stay false here.
    if (!keycode_) return;
    xcb_generic_error_t* error =
        xcb_request_check(conn_, xcb_grab_key_checked(conn_, 1, root_, modifiers_, keycode_,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    held_ = error == nullptr;
    // Only an access error means another client has the combination; after any other error neither
    // flag is set.
    refused_ = error && error->error_code == XCB_ACCESS;
    std::free(error);
}

XKeyGrab::~XKeyGrab() { disconnect(); }

void XKeyGrab::release() {
    if (!conn_ || !held_) return;
    xcb_ungrab_key(conn_, keycode_, root_, modifiers_);
    // The ungrab may still sit in XCB's buffer; waiting here lets another client grab the
    // combination as soon as release() returns.
    round_trip(conn_);
    held_ = false;
}

void XKeyGrab::disconnect() {
    if (conn_) xcb_disconnect(conn_);
    // Cleared so that a second call, such as the destructor's after an explicit disconnect(), does
    // nothing.
    conn_ = nullptr;
    held_ = false;
}

bool combination_grabbed(const Combination& combo) { return XKeyGrab(combo).refused(); }

bool keyboard_grabbed() {
    std::uint32_t root = 0;
    xcb_connection_t* c = connect(root);
    if (!c) return false;
    Reply<xcb_grab_keyboard_reply_t> got(
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    const bool taken = got && got->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (got && got->status == XCB_GRAB_STATUS_SUCCESS) {
        // The probe now holds the keyboard itself and must let go before it reports.
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        round_trip(c);
    }
    xcb_disconnect(c);
    return taken;
}

}  // namespace testutil
