#pragma once
// Keys typed through XTest on an X connection of its own: to the program they are another
// client's, as the user's keys are when they come from a VNC server or an on-screen keyboard.
// Built as a small library so that Xlib's macros stay out of the tests.
#include <cstdint>

namespace testutil {

class XTestTyper {
  public:
    XTestTyper();
    ~XTestTyper();
    XTestTyper(const XTestTyper&) = delete;
    XTestTyper& operator=(const XTestTyper&) = delete;
    explicit operator bool() const { return display_ != nullptr; }

    // `vk` is a virtual-key code. False when there is no display or no keycode for the key;
    // returns once the server has taken the event.
    bool key(std::uint32_t vk, bool down);
    bool down(std::uint32_t vk) { return key(vk, true); }
    bool up(std::uint32_t vk) { return key(vk, false); }

  private:
    void* display_;
};

}  // namespace testutil
