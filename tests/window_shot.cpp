// Reading a program's window back from the X server, for the idle benchmark's start rows and
// the test of the first frame.
#include "window_shot.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace xshots {

namespace {

// Asks with only_if_exists set, so a server where no client ever set the property answers None at
// once. Nothing is also returned when the property is absent, has another type or the read fails,
// and `search` then never takes the window for the wanted process.
std::optional<pid_t> window_pid(Display* dpy, Window w) {
    const Atom prop = XInternAtom(dpy, "_NET_WM_PID", True);
    if (prop == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<pid_t> pid;
    // Xlib hands format 32 items over as unsigned long, 8 bytes each on 64-bit Linux, so the value
    // must be read through that type and then narrowed.
    if (data && format == 32 && count == 1) pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// Searches the children of `parent` down to `depth` levels for the largest window of `pid`.
void search(Display* dpy, Window parent, pid_t pid, int depth, Window& best, long& best_area) {
    // Results build up in `best` and `best_area`, which the caller starts at 0, so a window must
    // have some area to win. Comparing with > keeps the first of two equally large windows.
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        const long area = long(a.width) * a.height;
        // The area is compared first because it is already at hand, while the process id costs
        // another round trip to the server.
        if (area > best_area && window_pid(dpy, children[i]) == pid) {
            best = children[i];
            best_area = area;
        }
        // Descends whoever owns the child: a window manager's frame does not carry the program's
        // pid, but the window inside it does.
        if (depth > 1) search(dpy, children[i], pid, depth - 1, best, best_area);
    }
    if (children) XFree(children);
}

// Calls `f` with the top-left pixel and each pixel of the columns from `left` up to `right` in
// turn until it returns false.
template <class F>
void each_pixel(XImage* img, F f, int left = 0, int right = -1) {
    // Straight from the buffer for the usual 32-bit pixels; XGetPixel (slow) for anything else.
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
                        img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                        img->blue_mask == 0xff;
    // Direct reads keep whatever the unused top byte holds, so callers must mask to 0xffffff or
    // compare through `channel_difference`.
    auto pixel = [&](int x, int y) -> std::uint32_t {
        if (!direct) return std::uint32_t(XGetPixel(img, x, y));
        std::uint32_t p;
        std::memcpy(&p, img->data + std::ptrdiff_t(y) * img->bytes_per_line + x * 4, 4);
        return p;
    };
    // The reference is the image's own corner even when `left` is above 0, so column ranges are
    // measured against the same colour as the whole window.
    const std::uint32_t first = pixel(0, 0);
    // A negative `right` means the full width. Both ends are clamped to the image, and an empty
    // range calls `f` not once.
    const int end = right < 0 ? img->width : std::min(right, img->width);
    for (int y = 0; y < img->height; ++y)
        for (int x = std::max(0, left); x < end; ++x)
            if (!f(first, pixel(x, y))) return;
}

// The largest difference of two pixels in one colour channel.
int channel_difference(std::uint32_t a, std::uint32_t b) {
    // Equal colours are by far the usual case in a window, so they leave before the channel loop.
    // For 0x102030 and 0x0F2835 the channels differ by 1, 8 and 5, which gives 8.
    if (((a ^ b) & 0xffffff) == 0) return 0;
    int most = 0;
    for (int shift : {16, 8, 0})
        most = std::max(most, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
    return most;
}

// Stops at the first pixel beyond `tolerance`, so a window with content is usually settled early
// and only a flat one is scanned to the end.
bool flat(XImage* img, int tolerance) {
    bool flat = true;
    each_pixel(img, [&](std::uint32_t first, std::uint32_t p) {
        flat = channel_difference(p, first) <= tolerance;
        return flat;
    });
    return flat;
}

// Sums over the whole range without stopping: ten pixels that each differ by 30 from the corner
// give 300. An empty column range gives 0.
double ink_of(XImage* img, int left = 0, int right = -1) {
    double ink = 0;
    each_pixel(
        img,
        [&](std::uint32_t first, std::uint32_t p) {
            ink += channel_difference(p, first);
            return true;
        },
        left, right);
    return ink;
}

// A window that goes away or leaves the screen while it is read is an error of that read, not
// the end of the benchmark (Xlib's own handler exits).
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// One shared-memory image that `read` fills again and again. A null `img` after construction means
// shared memory could not be set up, and `read` then falls back to XGetImage. The image keeps a
// pointer to `info`, so a Segment must stay at one address, which holding it by unique_ptr
// ensures.
struct WindowShots::Segment {
    Display* dpy;
    XShmSegmentInfo info{};
    XImage* img = nullptr;
    int width, height;

    Segment(Display* d, const XWindowAttributes& a) : dpy(d), width(a.width), height(a.height) {
        img = XShmCreateImage(dpy, a.visual, unsigned(a.depth), ZPixmap, nullptr, &info,
                              unsigned(a.width), unsigned(a.height));
        if (!img) return;
        info.shmid =
            shmget(IPC_PRIVATE, std::size_t(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
        // The image gets its buffer only here, since its row length had to be known to size the
        // segment. shmat reports failure as -1 rather than null, hence the two checks that follow.
        info.shmaddr = img->data =
            info.shmid < 0 ? nullptr : static_cast<char*>(shmat(info.shmid, nullptr, 0));
        info.readOnly = False;
        const bool attached =
            img->data && img->data != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &info);
        // Waits until the server has handled the attach request; marking the segment for removal
        // before that could leave the server unable to attach.
        XSync(dpy, False);
        if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, nullptr);  // gone once both detach
        if (!attached) {
            if (img->data && img->data != reinterpret_cast<char*>(-1)) shmdt(img->data);
            img->data = nullptr;
            XDestroyImage(img);
            img = nullptr;
        }
    }
    // The server lets go first, and the sync makes sure it has done so before the memory is
    // unmapped here.
    ~Segment() {
        if (!img) return;
        XShmDetach(dpy, &info);
        XSync(dpy, False);
        shmdt(info.shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
    }
};

WindowShots::WindowShots(const char* display) : display_(XOpenDisplay(display)) {
    // The handler is process-wide: from here on it covers every display connection of this
    // program, not just this one.
    XSetErrorHandler(ignore_errors);
}

WindowShots::~WindowShots() {
    // The segment detaches through the display, so it must go before the connection is closed.
    shm_.reset();
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

unsigned long WindowShots::window_of(pid_t pid) {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy) return 0;
    Window best = 0;
    long area = 0;
    // Two levels: the root's children and their children, which reaches a program's window inside
    // a window manager's frame.
    search(dpy, DefaultRootWindow(dpy), pid, 2, best, area);
    return best;
}

// Runs `f` while the image is valid and returns its result by value. The image is overwritten by
// the next read or destroyed after the call, so `f` must not let a pointer to it escape.
template <class F>
auto WindowShots::read(unsigned long window, F f) -> std::optional<decltype(f(nullptr))> {
    auto* dpy = static_cast<Display*>(display_);
    XWindowAttributes a;
    if (!dpy || !window || !XGetWindowAttributes(dpy, window, &a)) return std::nullopt;
    if (XShmQueryExtension(dpy)) {
        // A new segment is made only when the window's size changed. One whose set-up failed is
        // kept as well, so the attempt is not repeated on each read of the same size.
        if (!shm_ || shm_->width != a.width || shm_->height != a.height)
            shm_ = std::make_unique<Segment>(dpy, a);
        if (shm_->img && XShmGetImage(dpy, window, shm_->img, 0, 0, AllPlanes)) return f(shm_->img);
    }
    XImage* img =
        XGetImage(dpy, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    auto out = f(img);
    XDestroyImage(img);
    return out;
}

std::optional<bool> WindowShots::shows_content(unsigned long window, int tolerance) {
    return read(window, [tolerance](XImage* img) { return !flat(img, tolerance); });
}

std::optional<double> WindowShots::ink(unsigned long window) {
    return read(window, [](XImage* img) { return ink_of(img); });
}

std::optional<std::vector<std::uint32_t>> WindowShots::pixels(unsigned long window, int x, int y,
                                                              int width, int height) {
    auto got = read(window, [&](XImage* img) {
        std::vector<std::uint32_t> out;
        // An empty vector stands for a rectangle outside the window; the size check after the read
        // turns it into nothing. A 3 by 2 rectangle must bring back 6 pixels, so 0 is told apart
        // from a good read.
        if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > img->width ||
            y + height > img->height)
            return out;
        out.reserve(std::size_t(width) * height);
        for (int row = y; row < y + height; ++row)
            for (int col = x; col < x + width; ++col)
                out.push_back(std::uint32_t(XGetPixel(img, col, row)) & 0xffffff);
        return out;
    });
    if (!got || got->size() != std::size_t(width) * height) return std::nullopt;
    return got;
}

std::optional<double> WindowShots::ink(unsigned long window, int left, int right) {
    return read(window, [left, right](XImage* img) { return ink_of(img, left, right); });
}

}  // namespace xshots
