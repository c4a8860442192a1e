#pragma once
// Which program the keyboard focus is in, asked just before keys are sent there: a terminal
// takes other paste keys than other windows, and treats Ctrl+C and Ctrl+Z as signals.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The two names a window gives its class (X11's WM_CLASS: instance, then class).
struct WindowClass {
    std::string instance;
    std::string name;
    // How the window was found, for the log ("active window 0x400003").
    std::string found_by;
    // The process that made the window, on this host, else 0: its _NET_WM_PID when the window
    // says it runs here, else the one the X server knows for the window's client (X-Resource),
    // taken only when the server runs here too. A process id from another host means nothing.
    int pid = 0;
    // Why the window's own word was not taken ("no _NET_WM_PID", "made on host \"build\""),
    // and, when `pid` is still 0, why the X server could not tell either. For the log.
    std::string no_pid{};
    // How `pid` was found, for the log: "_NET_WM_PID" or "X-Resource".
    std::string pid_from{};
};

// The class of the focused top-level window: the window manager's active window when it names
// one, else the input focus walked up to the window that carries a class. Empty when no window
// has the focus or the desktop cannot tell; the Windows build does not ask and is always empty.
std::optional<WindowClass> focused_window_class();

// The X client that gets the keys now: the input focus window's (the deepest window under the
// pointer when the focus follows it), named by its resource-id base, the window's id masked with
// the server's resource-id mask, which every window that client makes shares. A selection
// request of that client's comes from a window with the same base. 0 when no window has the
// focus or the desktop cannot tell; the Windows build does not ask and is always 0.
std::uint32_t focused_client();

enum class PtyMaster {
    Held,
    NotHeld,
    Unknown,  // gone, another user's, or its open files cannot be read
};

// Whether process `pid` has a pseudo-terminal master (/dev/ptmx) open, as every terminal
// emulator has for the job it runs and an editor or a browser has not. Another user's process
// is not looked into. The Windows build always answers Unknown.
PtyMaster pty_master(int pid);

}  // namespace platform
