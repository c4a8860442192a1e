#pragma once
// A started program's window as the X server holds it: found by the process id Qt puts on it and
// read back (through shared memory where the server offers it, so that a read costs the server
// little), to tell a window that is still one flat colour from one that shows its page. Built
// apart so that Xlib's macros stay out of the benchmarks and tests that use it.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace xshots {

class WindowShots {
  public:
    // On `display` ("" for $DISPLAY).
    explicit WindowShots(const char* display = nullptr);
    ~WindowShots();
    WindowShots(const WindowShots&) = delete;
    WindowShots& operator=(const WindowShots&) = delete;
    explicit operator bool() const { return display_ != nullptr; }

    // The largest mapped window of process `pid` (its _NET_WM_PID), at the top level or one
    // below it (a window manager's frame); 0 when there is none.
    unsigned long window_of(pid_t pid);

    // Whether the window shows anything but one colour: some pixel differs from the top-left one
    // by more than `tolerance` in a colour channel. Nothing when it cannot be read.
    std::optional<bool> shows_content(unsigned long window, int tolerance);

    // How much the window shows: over all pixels, the largest difference from the top-left one
    // in a colour channel, summed. A page fading in reaches half its final ink at half contrast.
    std::optional<double> ink(unsigned long window);
    // The same over the columns from `left` up to `right` (window pixels), against the window's
    // top-left pixel.
    std::optional<double> ink(unsigned long window, int left, int right);

    // The pixels (0xRRGGBB) of a rectangle of the window, row by row; nothing when the window
    // cannot be read or does not hold the rectangle.
    std::optional<std::vector<std::uint32_t>> pixels(unsigned long window, int x, int y, int width,
                                                     int height);

  private:
    // `f` with the window's image (an XImage*); nothing when it cannot be read.
    template <class F>
    auto read(unsigned long window, F f) -> std::optional<decltype(f(nullptr))>;

    struct Segment;  // the shared-memory image, kept for the window's size
    void* display_;
    std::unique_ptr<Segment> shm_;
};

}  // namespace xshots
