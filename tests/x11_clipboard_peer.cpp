// Other programs of the user's desktop for the clipboard tests, as small X clients that write
// one line per thing they do on standard output:
//   own [--answer-after MS] SELECTION TARGET FILE [TARGET FILE...]
//       a program that copied: owns SELECTION offering each TARGET with the bytes of its FILE
//       (and TARGETS, TIMESTAMP), says "owned <window>", and ends with "cleared" once another
//       client takes the selection, as most programs' copies do when they exit. Each request is
//       told as "asked <target>"; with --answer-after, a slow program (an image editor rendering
//       its image), it answers a request for one of its TARGETs only that long after.
//   manager [--silent]
//       a clipboard manager: owns CLIPBOARD_MANAGER ("manager <window>"); asked to convert it to
//       SAVE_TARGETS, it fetches TARGETS and every target from the CLIPBOARD's owner (INCR
//       transfers included), says "saved TARGET SIZE" for each, answers the request, then owns
//       the CLIPBOARD itself and serves what it saved ("took CLIPBOARD"). With --silent it only
//       says "asked SAVE_TARGETS" and never answers, as a hung manager.
//   fetcher [--after MS] SELECTION
//       a clipboard manager that keeps a history (parcellite, copyq): told by XFixes of every new
//       owner of SELECTION but itself, it waits MS (none: fetches at once), asks for TARGETS and
//       UTF8_STRING and says "fetched <hex of the text>" ("fetch-failed" when refused). Says
//       "fetcher <window>" once it listens.
//   ping WINDOW
//       a window manager's check that a program is alive: sends WINDOW a _NET_WM_PING every
//       50 ms, saying "ping <n>", and "pong <n> <ms>" for each answer with how long it took.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <sys/select.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x11_client.h"

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct Peer {
    Display* dpy = nullptr;
    Window win = 0;
    Atom targets = 0, timestamp = 0, multiple = 0, save_targets = 0, incr = 0, prop = 0;
    Time owned_at = CurrentTime;
    int answer_after_ms = 0;
    bool silent = false;
    // What it serves: target -> (type, bytes), all of format 8 except ATOM lists.
    std::map<Atom, std::pair<Atom, std::string>> content;

    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

    // A server timestamp: the time of a property change on our own window.
    Time now() {
        XChangeProperty(dpy, win, prop, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent e;
        XWindowEvent(dpy, win, PropertyChangeMask, &e);
        return e.xproperty.time;
    }

    // Tells the requestor its answer is in `property`, or None for a refusal.
    void notify(const XSelectionRequestEvent& r, Atom property) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = property;
        XSendEvent(dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy);
    }

    void answer(const XSelectionRequestEvent& r) {
        const Atom into = r.property == None ? r.target : r.property;
        char* asked = XGetAtomName(dpy, r.target);
        say(std::string("asked ") + (asked ? asked : "?"));
        if (asked) XFree(asked);
        if (answer_after_ms > 0 && content.count(r.target))
            std::this_thread::sleep_for(std::chrono::milliseconds(answer_after_ms));
        if (r.target == targets) {
            std::vector<Atom> list{targets, timestamp};
            for (const auto& [t, value] : content) list.push_back(t);
            XChangeProperty(dpy, r.requestor, into, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
        } else if (r.target == timestamp) {
            long t = long(owned_at);
            XChangeProperty(dpy, r.requestor, into, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&t), 1);
        } else if (auto it = content.find(r.target); it != content.end()) {
            const auto& [type, bytes] = it->second;
            XChangeProperty(dpy, r.requestor, into, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            int(bytes.size()));
        } else {
            notify(r, None);
            return;
        }
        notify(r, into);
    }

    // The next event for us matching `want`, answering requests for what we own meanwhile.
    bool wait_event(int type, XEvent& out, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (XCheckTypedWindowEvent(dpy, win, type, &out)) return true;
            XEvent e;
            if (XCheckTypedEvent(dpy, SelectionRequest, &e)) {
                answer(e.xselectionrequest);
                continue;
            }
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(dpy), &fds);
            timeval tv{0, 50000};
            select(ConnectionNumber(dpy) + 1, &fds, nullptr, nullptr, &tv);
        }
        return false;
    }

    // Converts `selection` to `target`; the type and bytes (ATOM lists as 4-byte values), or
    // nothing when the owner refused or did not answer.
    bool convert(Atom selection, Atom target, Atom& type, std::string& bytes) {
        XDeleteProperty(dpy, win, prop);
        XConvertSelection(dpy, selection, target, prop, win, CurrentTime);
        XEvent e;
        if (!wait_event(SelectionNotify, e) || e.xselection.property == None) return false;
        if (!read_property(type, bytes, true)) return false;
        if (type != incr) return true;
        // INCR: the owner writes the data piece by piece, each after we deleted the last one.
        bytes.clear();
        for (;;) {
            XEvent p;
            do {
                if (!wait_event(PropertyNotify, p)) return false;
            } while (p.xproperty.atom != prop || p.xproperty.state != PropertyNewValue);
            std::string piece;
            if (!read_property(type, piece, true)) return false;
            if (piece.empty()) return true;
            bytes += piece;
        }
    }

    bool read_property(Atom& type, std::string& bytes, bool remove) {
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, win, prop, 0, 64 << 20, remove ? True : False, AnyPropertyType,
                               &type, &format, &n, &after, &data) != Success)
            return false;
        if (format == 32) {
            // Xlib hands format-32 items as longs.
            for (unsigned long i = 0; i < n; ++i) {
                const std::uint32_t v = std::uint32_t(reinterpret_cast<long*>(data)[i]);
                bytes.append(reinterpret_cast<const char*>(&v), 4);
            }
        } else if (data) {
            bytes.assign(reinterpret_cast<char*>(data), n * std::size_t(format / 8));
        }
        if (data) XFree(data);
        return true;
    }

    void serve_forever(Atom selection, bool end_on_clear) {
        for (;;) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == SelectionRequest) {
                if (e.xselectionrequest.target == save_targets) {
                    if (silent)
                        say("asked SAVE_TARGETS");
                    else
                        save_clipboard(e.xselectionrequest);
                    continue;
                }
                answer(e.xselectionrequest);
            } else if (e.type == SelectionClear && e.xselectionclear.selection == selection) {
                say("cleared");
                if (end_on_clear) return;
            }
        }
    }

    void save_clipboard(const XSelectionRequestEvent& r) {
        const Atom clipboard = atom("CLIPBOARD");
        Atom type;
        std::string list;
        content.clear();
        if (convert(clipboard, targets, type, list)) {
            for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
                std::uint32_t t;
                std::memcpy(&t, list.data() + at, 4);
                if (t == targets || t == timestamp || t == multiple || t == save_targets) continue;
                std::string bytes;
                if (!convert(clipboard, t, type, bytes)) continue;
                char* name = XGetAtomName(dpy, t);
                say(std::string("saved ") + name + " " + std::to_string(bytes.size()));
                XFree(name);
                content[t] = {type, std::move(bytes)};
            }
        }
        // The requestor learns the job is done; then the saved content has an owner again.
        const Atom into = r.property == None ? r.target : r.property;
        XChangeProperty(dpy, r.requestor, into, atom("NULL"), 32, PropModeReplace, nullptr, 0);
        notify(r, into);
        owned_at = now();
        XSetSelectionOwner(dpy, clipboard, win, owned_at);
        XSync(dpy, False);
        if (XGetSelectionOwner(dpy, clipboard) == win) say("took CLIPBOARD");
    }
};

std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fetches each new copy on `selection`, `after_ms` after it was made; runs until it is ended.
int fetcher(Peer& peer, Atom selection, int after_ms) {
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(peer.dpy, &event_base, &error_base)) {
        say("no-xfixes");
        return 1;
    }
    XFixesSelectSelectionInput(peer.dpy, peer.win, selection, XFixesSetSelectionOwnerNotifyMask);
    XSync(peer.dpy, False);
    say("fetcher " + std::to_string(peer.win));
    for (;;) {
        XEvent e;
        XNextEvent(peer.dpy, &e);
        if (e.type != event_base + XFixesSelectionNotify) continue;
        const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(e);
        if (n.owner == None || n.owner == peer.win) continue;
        if (after_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        Atom type = None;
        std::string list, text;
        if (peer.convert(selection, peer.targets, type, list) &&
            peer.convert(selection, peer.atom("UTF8_STRING"), type, text))
            say("fetched " + testutil::to_hex(text));
        else
            say("fetch-failed");
    }
}

// A requestor window that has gone (a reader that gave up waiting) is not fatal, as in any
// program; the ping says so.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
int say_x_error(Display*, XErrorEvent* e) {
    say("error " + std::to_string(int(e->error_code)) + " " + std::to_string(e->resourceid));
    return 0;
}

// Pings `target` as a window manager does and reports each answer; runs until it is ended.
int ping(Peer& peer, Window target) {
    Display* dpy = peer.dpy;
    XSetErrorHandler(say_x_error);
    const Window root = DefaultRootWindow(dpy);
    const Atom protocols = peer.atom("WM_PROTOCOLS"), net_wm_ping = peer.atom("_NET_WM_PING");
    // The answer goes to the root window, as the window manager's own.
    XSelectInput(dpy, root, StructureNotifyMask | SubstructureNotifyMask);
    using Clock = std::chrono::steady_clock;
    std::map<long, std::pair<long, Clock::time_point>> sent;  // by timestamp: number, time
    long next = 1;
    auto next_ping = Clock::now();
    for (;;) {
        if (Clock::now() >= next_ping) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = target;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(net_wm_ping);
            const long stamp = long(peer.now());  // comes back unchanged with the answer
            e.xclient.data.l[1] = stamp;
            e.xclient.data.l[2] = long(target);
            XSendEvent(dpy, target, False, NoEventMask, &e);
            XFlush(dpy);
            sent[stamp] = {next, Clock::now()};
            say("ping " + std::to_string(next++));
            next_ping += std::chrono::milliseconds(50);
        }
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != ClientMessage || e.xclient.message_type != protocols ||
                Atom(e.xclient.data.l[0]) != net_wm_ping || Window(e.xclient.data.l[2]) != target)
                continue;
            auto it = sent.find(e.xclient.data.l[1]);
            if (it == sent.end()) continue;
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                Clock::now() - it->second.second);
            say("pong " + std::to_string(it->second.first) + " " + std::to_string(took.count()));
            sent.erase(it);
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(dpy), &fds);
        timeval tv{0, 10000};
        select(ConnectionNumber(dpy) + 1, &fds, nullptr, nullptr, &tv);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Peer peer;
    XSetErrorHandler(ignore_x_error);
    peer.dpy = XOpenDisplay(nullptr);
    if (!peer.dpy) {
        say("no-display");
        return 1;
    }
    peer.win = XCreateSimpleWindow(peer.dpy, DefaultRootWindow(peer.dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(peer.dpy, peer.win, PropertyChangeMask);
    peer.targets = peer.atom("TARGETS");
    peer.timestamp = peer.atom("TIMESTAMP");
    peer.multiple = peer.atom("MULTIPLE");
    peer.save_targets = peer.atom("SAVE_TARGETS");
    peer.incr = peer.atom("INCR");
    peer.prop = peer.atom("QORV_TEST_PEER");
    const std::string mode = argv[1];
    int first = 2;  // the first argument after the options
    for (; first < argc && std::string(argv[first]).starts_with("--"); ++first) {
        const std::string option = argv[first];
        if ((option == "--answer-after" || option == "--after") && first + 1 < argc)
            peer.answer_after_ms = std::atoi(argv[++first]);
        else if (option == "--silent")
            peer.silent = true;
        else
            return 2;
    }
    if (mode == "own" && argc - first >= 3 && (argc - first) % 2 == 1) {
        const Atom selection = peer.atom(argv[first]);
        for (int i = first + 1; i + 1 < argc; i += 2) {
            const Atom t = peer.atom(argv[i]);
            peer.content[t] = {t, read_whole(argv[i + 1])};
        }
        peer.owned_at = peer.now();
        XSetSelectionOwner(peer.dpy, selection, peer.win, peer.owned_at);
        XSync(peer.dpy, False);
        if (XGetSelectionOwner(peer.dpy, selection) != peer.win) {
            say("not-owned");
            return 1;
        }
        say("owned " + std::to_string(peer.win));
        peer.serve_forever(selection, true);
        return 0;
    }
    if (mode == "fetcher" && first < argc)
        return fetcher(peer, peer.atom(argv[first]), peer.answer_after_ms);
    if (mode == "ping" && first < argc)
        return ping(peer, Window(std::strtoul(argv[first], nullptr, 0)));
    if (mode == "manager") {
        const Atom manager = peer.atom("CLIPBOARD_MANAGER");
        XSetSelectionOwner(peer.dpy, manager, peer.win, peer.now());
        XSync(peer.dpy, False);
        say("manager " + std::to_string(peer.win));
        peer.serve_forever(manager, false);
        return 0;
    }
    return 2;
}
