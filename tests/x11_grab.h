#pragma once
// Another X client's hold on keys, on an X connection of its own: a passive grab of one
// combination, as a desktop's shortcut daemon holds one, and a look at what is grabbed now.
// Spoken through XCB, whose errors come back per request: Xlib's error handler is the whole
// process's, and the hook under test has its own.
#include <cstdint>

struct xcb_connection_t;

namespace testutil {

struct Combination {
    std::uint32_t vk = 0;  // virtual-key code
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
};

class XKeyGrab {
  public:
    // Grabs the combination, with exactly these modifiers, on the root window.
    explicit XKeyGrab(const Combination& combo);
    ~XKeyGrab();
    XKeyGrab(const XKeyGrab&) = delete;
    XKeyGrab& operator=(const XKeyGrab&) = delete;

    // The server granted the grab.
    bool held() const { return held_; }
    // The server refused it: another client holds the combination.
    bool refused() const { return refused_; }
    // Lets go of the grab; the client stays connected.
    void release();
    // The client goes away, and its grab with it.
    void disconnect();

  private:
    xcb_connection_t* conn_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t keycode_ = 0;
    std::uint16_t modifiers_ = 0;
    bool held_ = false;
    bool refused_ = false;
};

// Some client holds a passive grab of the combination.
bool combination_grabbed(const Combination& combo);
// Some client holds the whole keyboard.
bool keyboard_grabbed();

}  // namespace testutil
