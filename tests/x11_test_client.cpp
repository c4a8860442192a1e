// A small X client for the keyboard and clipboard tests. It maps a window, takes the input focus
// and writes one line per thing it receives on standard output:
//   ready <window id>
//   press <keysym> / release <keysym>
//   paste <hex of the UTF-8 text>   (after Ctrl+V: the CLIPBOARD as UTF8_STRING)
//   paste-failed
//   copied                          (after Ctrl+C with --selection: it owns CLIPBOARD now)
// Options: --selection TEXT (what Ctrl+C copies), --hang-owner (own CLIPBOARD at start and never
// answer a request for it).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string hex(const unsigned char* data, unsigned long n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned long i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string selection;
    bool have_selection = false;
    bool hang_owner = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--selection") == 0 && i + 1 < argc) {
            selection = argv[++i];
            have_selection = true;
        } else if (std::strcmp(argv[i], "--hang-owner") == 0) {
            hang_owner = true;
        }
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        say("no-display");
        return 1;
    }
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom prop = XInternAtom(dpy, "QORV_TEST_PASTE", False);

    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 300, 200, 0, 0, 0);
    XSelectInput(dpy, win, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask |
                               PropertyChangeMask);
    XMapWindow(dpy, win);
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MapNotify) break;
    }
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    if (hang_owner) XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
    XSync(dpy, False);
    say("ready " + std::to_string(win));

    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == KeyPress || e.type == KeyRelease) {
            KeySym sym = XLookupKeysym(&e.xkey, 0);
            const char* name = XKeysymToString(sym);
            say(std::string(e.type == KeyPress ? "press " : "release ") + (name ? name : "?"));
            if (e.type != KeyPress || !(e.xkey.state & ControlMask)) continue;
            if (sym == XK_v) {
                XConvertSelection(dpy, clipboard, utf8, prop, win, e.xkey.time);
                XFlush(dpy);
            } else if (sym == XK_c && have_selection) {
                XSetSelectionOwner(dpy, clipboard, win, e.xkey.time);
                XFlush(dpy);
                say("copied");
            }
        } else if (e.type == SelectionNotify) {
            if (e.xselection.property == None) {
                say("paste-failed");
                continue;
            }
            Atom type;
            int format;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(dpy, win, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &n, &after, &data);
            say("paste " + hex(data, n));
            if (data) XFree(data);
        } else if (e.type == SelectionRequest) {
            if (hang_owner) continue;  // never answers
            XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            reply.property = None;
            if (r.target == targets) {
                Atom list[] = {targets, utf8, XA_STRING};
                XChangeProperty(dpy, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 3);
                reply.property = r.property;
            } else if (r.target == utf8 || r.target == XA_STRING) {
                XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(selection.data()),
                                int(selection.size()));
                reply.property = r.property;
            }
            XSendEvent(dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(dpy);
        }
    }
}
