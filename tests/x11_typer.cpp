// The XTest typist of the tests, on its own X connection.
#include "x11_typer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/x11_keys.h"

namespace testutil {

XTestTyper::XTestTyper() : display_(XOpenDisplay(nullptr)) {}

XTestTyper::~XTestTyper() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool XTestTyper::key(std::uint32_t vk, bool down) {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy) return false;
    KeyCode kc = 0;
    // The keysyms are tried in order and the first one the server's keyboard map knows wins;
    // XKeysymToKeycode gives 0 for the others.
    for (std::uint32_t sym : platform::keysyms_for_vk(vk))
        if ((kc = XKeysymToKeycode(dpy, sym))) break;
    if (!kc) return false;
    XTestFakeKeyEvent(dpy, kc, down ? True : False, CurrentTime);
    // Without this the event could wait in Xlib's output buffer after the call has returned.
    XSync(dpy, False);
    return true;
}

}  // namespace testutil
