// A small X client for the keyboard and clipboard tests. It maps a window, takes the input focus
// and writes one line per thing it receives on standard output:
//   ready <window id>
//   press <keysym> / release <keysym>
//   paste <hex of the UTF-8 text>   (after Ctrl+V: the CLIPBOARD as UTF8_STRING)
//   paste-failed
//   copied                          (after Ctrl+C with --selection: it owns CLIPBOARD now)
//   selected                        (after a click with --pty: it owns PRIMARY now)
// Options: --selection TEXT (what Ctrl+C copies), --hang-owner (own CLIPBOARD at start and never
// answer a request for it), --title TEXT, --class INSTANCE CLASS (its WM_CLASS), --pid (its
// _NET_WM_PID and this host as WM_CLIENT_MACHINE), --machine NAME (another WM_CLIENT_MACHINE),
// --fetch-after MS (a slow application: it asks for the pasted text that long after Ctrl+V),
// --never-fetch (a window that takes Ctrl+V and asks for nothing).
// Last, --pty PROGRAM ARGS... makes it a terminal no table knows: PROGRAM runs on a pty whose
// master the client holds; keys go there as a terminal sends them (Ctrl+V a ^V byte, Ctrl+C a ^C),
// Shift+Insert pastes the selection named by --paste-from (primary or clipboard) into it, and a
// click selects: the client owns PRIMARY with the --selection text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w <= 0) return;
        data += w;
        n -= std::size_t(w);
    }
}

// Runs `job` on a new pty, as the session leader with the pty as its terminal; the master, or -1.
int start_on_pty(const std::vector<char*>& job) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const char* slave = ptsname(master);
    if (!slave) return -1;
    const std::string slave_path = slave;
    if (fork() == 0) {
        close(master);
        signal(SIGCHLD, SIG_DFL);
        setsid();
        const int tty = open(slave_path.c_str(), O_RDWR);  // the session's terminal now
        if (tty < 0) _exit(126);
        for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
        if (tty > 2) close(tty);
        std::vector<char*> argv = job;
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return master;
}

}  // namespace

int main(int argc, char** argv) {
    std::string selection;
    bool have_selection = false;
    bool hang_owner = false;
    std::string title;
    std::string instance, class_name;
    bool own_pid = false;
    std::string machine;
    std::string paste_from = "primary";
    int fetch_after_ms = 0;
    bool never_fetch = false;
    std::vector<char*> job;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--selection") == 0 && i + 1 < argc) {
            selection = argv[++i];
            have_selection = true;
        } else if (std::strcmp(argv[i], "--hang-owner") == 0) {
            hang_owner = true;
        } else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
            title = argv[++i];
        } else if (std::strcmp(argv[i], "--class") == 0 && i + 2 < argc) {
            instance = argv[++i];
            class_name = argv[++i];
        } else if (std::strcmp(argv[i], "--pid") == 0) {
            own_pid = true;
        } else if (std::strcmp(argv[i], "--machine") == 0 && i + 1 < argc) {
            machine = argv[++i];
        } else if (std::strcmp(argv[i], "--fetch-after") == 0 && i + 1 < argc) {
            fetch_after_ms = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--never-fetch") == 0) {
            never_fetch = true;
        } else if (std::strcmp(argv[i], "--paste-from") == 0 && i + 1 < argc) {
            paste_from = argv[++i];
        } else if (std::strcmp(argv[i], "--pty") == 0) {
            job.assign(argv + i + 1, argv + argc);
            break;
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
    const Atom paste_source = paste_from == "clipboard" ? clipboard : XA_PRIMARY;

    int pty = -1;
    if (!job.empty()) {
        signal(SIGCHLD, SIG_IGN);  // the job is never waited for
        pty = start_on_pty(job);
        if (pty < 0) {
            say("no-pty");
            return 1;
        }
    }

    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 300, 200, 0, 0, 0);
    XSelectInput(dpy, win,
                 KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask |
                     PropertyChangeMask | ButtonPressMask);
    if (!title.empty()) XStoreName(dpy, win, title.c_str());
    if (!class_name.empty()) {
        XClassHint hint{instance.data(), class_name.data()};
        XSetClassHint(dpy, win, &hint);
    }
    if (own_pid) {
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        if (machine.empty()) {
            char host[HOST_NAME_MAX + 1] = {};
            gethostname(host, sizeof host - 1);
            machine = host;
        }
        XChangeProperty(dpy, win, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(machine.data()),
                        int(machine.size()));
    }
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
        if (pty >= 0 && !XPending(dpy)) {
            // What the job writes is read and dropped; its end ends the terminal.
            pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {pty, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) continue;
            if (p[1].revents) {
                char out[4096];
                if (read(pty, out, sizeof out) <= 0) return 0;
            }
            if (!XPending(dpy)) continue;
        }
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MappingNotify) {
            // A new layout: the keys are named after it from now on, as in any application.
            XRefreshKeyboardMapping(&e.xmapping);
        } else if (pty >= 0 && e.type == ButtonPress) {
            XSetSelectionOwner(dpy, XA_PRIMARY, win, e.xbutton.time);
            XFlush(dpy);
            say("selected");
        } else if (pty >= 0 && e.type == KeyPress) {
            KeySym sym = XLookupKeysym(&e.xkey, 0);
            const char* name = XKeysymToString(sym);
            say(std::string("press ") + (name ? name : "?"));
            if (sym == XK_Insert && (e.xkey.state & ShiftMask)) {
                XConvertSelection(dpy, paste_source, utf8, prop, win, e.xkey.time);
                XFlush(dpy);
                continue;
            }
            char bytes[32];
            const int n = XLookupString(&e.xkey, bytes, sizeof bytes, nullptr, nullptr);
            if (n > 0) write_all(pty, bytes, std::size_t(n));
        } else if (e.type == KeyPress || e.type == KeyRelease) {
            KeySym sym = XLookupKeysym(&e.xkey, 0);
            const char* name = XKeysymToString(sym);
            say(std::string(e.type == KeyPress ? "press " : "release ") + (name ? name : "?"));
            if (e.type != KeyPress || !(e.xkey.state & ControlMask)) continue;
            if (sym == XK_v && !never_fetch) {
                if (fetch_after_ms > 0) usleep(useconds_t(fetch_after_ms) * 1000);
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
            if (pty >= 0 && data) write_all(pty, reinterpret_cast<const char*>(data), n);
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
