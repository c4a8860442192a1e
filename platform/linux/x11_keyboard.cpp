// The keyboard hook on X11: XInput2 raw events follow every key of every keyboard; passive
// synchronous grabs freeze the keyboard on the combinations that may have to be swallowed, and the
// verdict of the state machine for that press either keeps the event (AsyncKeyboard) or hands it
// on to the focused window (ReplayKeyboard). While a shortcut is captured, a keyboard grab takes
// every key. Synthesized keys go through XTest. XTest is also how the user's own keys arrive from
// a VNC server, a software KVM or an on-screen keyboard, so an XTest key counts as injected only
// when it is one this process sent: each sent key waits in a queue until the hook sees it come
// back. The hook thread sleeps until an X event or a wake-up comes: the keymap is read again on a
// MappingNotify, the grabs when asked to, and a grab another client holds is tried with back-off.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/x11_keys.h"

namespace platform {
namespace {

// Xlib reports a broken connection through a handler; returning from the exit handler keeps the
// process alive and leaves the display unusable, which the loops notice through this flag.
struct IoGuard {
    std::atomic<bool> lost{false};
};

void on_io_exit(Display*, void* data) { static_cast<IoGuard*>(data)->lost.store(true); }

int quiet_io_error(Display*) { return 0; }

// Protocol errors of grabs are collected per thread while a checked section runs: the serials
// of the refused requests, so that many grabs cost one round trip.
thread_local std::set<unsigned long>* g_failed_serials = nullptr;
int record_error(Display*, XErrorEvent* e) {
    if (g_failed_serials) g_failed_serials->insert(e->serial);
    return 0;
}

struct DisplayConn {
    Display* dpy = nullptr;
    IoGuard guard;

    bool open() {
        static std::once_flag once;
        std::call_once(once, [] {
            XInitThreads();
            XSetIOErrorHandler(quiet_io_error);
            // Xlib's default handler ends the process on any protocol error.
            XSetErrorHandler(record_error);
        });
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return false;
        XSetIOErrorExitHandler(dpy, on_io_exit, &guard);
        return true;
    }
    bool lost() const { return guard.lost.load(); }
    ~DisplayConn() {
        if (dpy && !lost()) XCloseDisplay(dpy);
        // A lost connection is left open: closing it would write to the dead socket again.
    }
};

std::string display_name() {
    const char* d = std::getenv("DISPLAY");
    return d ? d : "";
}

// The keysyms of every keycode. The hook reads them once and again only when the server reports
// a new mapping, so that a key event costs no round trip.
class Keymap {
  public:
    void read(Display* dpy) {
        XDisplayKeycodes(dpy, &min_kc_, &max_kc_);
        syms_.clear();
        per_ = 0;
        KeySym* map = XGetKeyboardMapping(dpy, KeyCode(min_kc_), max_kc_ - min_kc_ + 1, &per_);
        if (!map) return;
        syms_.assign(map, map + std::size_t(max_kc_ - min_kc_ + 1) * std::size_t(per_));
        XFree(map);
    }

    // The keycode that carries one of the keysyms in any group or level of the keymap.
    KeyCode keycode_for_vk(std::uint32_t vk) const {
        for (std::uint32_t want : keysyms_for_vk(vk)) {
            for (int kc = min_kc_; kc <= max_kc_ && per_ > 0; ++kc) {
                for (int i = 0; i < per_; ++i) {
                    if (syms_[std::size_t((kc - min_kc_) * per_ + i)] == want) return KeyCode(kc);
                }
            }
        }
        return 0;
    }

  private:
    int min_kc_ = 0, max_kc_ = -1, per_ = 0;
    std::vector<KeySym> syms_;
};

KeyCode keycode_for_vk(Display* dpy, std::uint32_t vk) {
    Keymap map;
    map.read(dpy);
    return map.keycode_for_vk(vk);
}

unsigned int mask_of_keysym(Display* dpy, KeySym sym) {
    XModifierKeymap* mm = XGetModifierMapping(dpy);
    if (!mm) return 0;
    unsigned int mask = 0;
    const KeyCode kc = XKeysymToKeycode(dpy, sym);
    for (int m = 0; m < 8 && kc; ++m) {
        for (int k = 0; k < mm->max_keypermod; ++k) {
            if (mm->modifiermap[m * mm->max_keypermod + k] == kc) mask |= 1u << m;
        }
    }
    XFreeModifiermap(mm);
    return mask;
}

// When a grab that another client holds is tried again: soon at first, in case it let go at
// once, then every 10 s, so that a combination held for good costs next to nothing.
std::chrono::milliseconds grab_retry_delay(unsigned failed_retries) {
    constexpr std::chrono::milliseconds kDelays[] = {
        std::chrono::milliseconds(500), std::chrono::seconds(1), std::chrono::seconds(2),
        std::chrono::seconds(10)};
    return kDelays[std::min<std::size_t>(failed_retries, std::size(kDelays) - 1)];
}

struct Grab {
    KeyCode keycode = 0;
    unsigned int modifiers = 0;
    bool operator<(const Grab& o) const {
        return keycode != o.keycode ? keycode < o.keycode : modifiers < o.modifiers;
    }
};

// The keys this process sent through XTest and has not yet seen come back, oldest first. Our own
// keys come back in the order they were sent (one sender at a time, each waiting for the server),
// so an XTest event is ours when it is the oldest one waiting, or follows only keys the server
// may have dropped (the release of a key held on another keyboard, the press of a modifier
// already down), which never come back. After the time limit a key stops holding the queue.
// The hook also tells what became of each key: through to the focused window, or taken by a grab
// of ours (a hotkey still held down, a shortcut being captured).
class SentKeys {
  public:
    static constexpr std::chrono::milliseconds kLimit{3000};
    static constexpr std::size_t kMaxWaiting = 256;

    // Held while one key is recorded and sent, so the queue's order is the server's.
    std::mutex& send_mutex() { return send_mutex_; }

    // The key's serial.
    std::uint64_t push(KeyCode kc, bool up, bool may_drop) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        drop_old(now);
        if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
        waiting_.push_back({kc, up, may_drop, now, ++serials_});
        return serials_;
    }

    // True when the event is a key we sent (which it then leaves the queue as, with the dropped
    // ones before it). `grabbed`: it came to a grab of ours, not to the focused window.
    bool take(KeyCode kc, bool up, bool grabbed) {
        std::lock_guard lock(mutex_);
        drop_old(std::chrono::steady_clock::now());
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            const Sent& k = waiting_[i];
            if (k.kc == kc && k.up == up) {
                back_ = k.serial;
                if (grabbed) grabbed_.push_back(k.serial);
                if (grabbed_.size() > kMaxWaiting) grabbed_.erase(grabbed_.begin());
                waiting_.erase(waiting_.begin(), waiting_.begin() + std::ptrdiff_t(i) + 1);
                came_back_.notify_all();
                return true;
            }
            if (!k.may_drop) break;
        }
        return false;
    }

    // While no hook listens nothing comes back, and nothing is waited for. A hook that starts
    // sees only keys sent from then on: what an earlier one left unmatched (a key the server
    // dropped, one sent while no hook listened) would make the user's next key of that kind
    // count as ours.
    void set_listening(bool on) {
        std::lock_guard lock(mutex_);
        listening_ = on;
        waiting_.clear();
        came_back_.notify_all();
    }

    enum class Fate { Through, Grabbed, Unknown };
    // What became of the keys `first`..`last`, once `last` came back (at most `limit`).
    Fate fate(std::uint64_t first, std::uint64_t last, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!came_back_.wait_for(lock, limit, [&] { return !listening_ || back_ >= last; }) ||
            back_ < last)
            return Fate::Unknown;
        for (std::uint64_t s : grabbed_)
            if (s >= first && s <= last) return Fate::Grabbed;
        return Fate::Through;
    }

  private:
    struct Sent {
        KeyCode kc;
        bool up;
        bool may_drop;
        std::chrono::steady_clock::time_point at;
        std::uint64_t serial;
    };
    void drop_old(std::chrono::steady_clock::time_point now) {
        while (!waiting_.empty() && now - waiting_.front().at > kLimit) waiting_.pop_front();
    }

    std::mutex send_mutex_;
    std::mutex mutex_;
    std::condition_variable came_back_;
    std::deque<Sent> waiting_;
    std::vector<std::uint64_t> grabbed_;  // serials that came to a grab of ours
    std::uint64_t serials_ = 0, back_ = 0;
    bool listening_ = false;
};

SentKeys& sent_keys() {
    static auto* keys = new SentKeys;  // senders on detached threads may outlive main
    return *keys;
}

// Whether a grab of ours holds the keyboard: a swallowed hotkey still down (its passive grab
// stays active until the release, and takes every key meanwhile, synthesized ones included),
// or the grab of a shortcut capture. Keys sent then never reach the focused window.
class KeyboardHeld {
  public:
    void set(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        changed_.notify_all();
    }
    // True once no grab of ours holds it, false after `limit`.
    bool wait_free(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !held_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

KeyboardHeld& keyboard_held() {
    static auto* held = new KeyboardHeld;
    return *held;
}

bool has(const std::vector<KeyCombo>& list, const KeyCombo& c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x", v);
    return buf;
}

// From its start on our sent keys come back to the hook, until the hook ends.
struct Listening {
    Listening() { sent_keys().set_listening(true); }
    ~Listening() {
        sent_keys().set_listening(false);
        keyboard_held().set(false);
    }
};

// One run of the hook, on the thread that runs it: its own X connection, the keymap, the grabs
// it holds and the verdicts of the presses they froze.
class HookThread {
  public:
    HookThread(HookCallbacks cb, int wake_fd, const std::atomic<bool>& stop)
        : cb_(std::move(cb)), wake_fd_(wake_fd), stop_(stop) {}

    // Until `stop` or the display is lost: the error, none after a stop.
    std::optional<std::string> run() {
        if (auto error = open()) return error;
        Listening listening;
        sync_grabs(false);
        if (cb_.on_ready) cb_.on_ready();
        // Nothing but the X connection and the wake-up wakes this loop, and the back-off while
        // a grab is refused: an idle desktop costs it nothing.
        while (!stop_.load() && !conn_.lost()) {
            handle_pending_events();
            if (conn_.lost() || stop_.load()) break;
            if (mapping_changed_) {
                mapping_changed_ = false;
                read_keyboard();
                sync_grabs(false);
                continue;  // events that came during the reads wait in the queue
            }
            wait_and_resync();
        }
        if (conn_.lost()) return "the X display \"" + display_name() + "\" went away";
        release_grabs();
        return std::nullopt;
    }

  private:
    // The connection, the XInput raw key events of every keyboard and the keymap.
    std::optional<std::string> open() {
        if (!conn_.open()) return "cannot open display \"" + display_name() + "\"";
        dpy_ = conn_.dpy;
        root_ = DefaultRootWindow(dpy_);

        int ev = 0, err = 0;
        if (!XQueryExtension(dpy_, "XInputExtension", &xi_opcode_, &ev, &err)) {
            return std::string("the X server has no XInput extension");
        }
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy_, &major, &minor) != Success) {
            return std::string("the X server has no XInput 2.2");
        }
        find_xtest_devices();
        // Held keys repeat as presses only, without a release before each.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(dpy_, True, &detectable);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
        XISelectEvents(dpy_, root_, &mask, 1);
        // Hierarchy changes are only reported to XIAllDevices.
        unsigned char hbits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hbits, XI_HierarchyChanged);
        XIEventMask hmask{XIAllDevices, int(sizeof(hbits)), hbits};
        XISelectEvents(dpy_, root_, &hmask, 1);

        read_keyboard();
        XSync(dpy_, False);
        if (conn_.lost()) return std::string("display lost");
        return std::nullopt;
    }

    // What each key is: read at the start and after each mapping change, never in between.
    void read_keyboard() {
        keymap_.read(dpy_);
        alt_mask_ = mask_of_keysym(dpy_, XK_Alt_L);
        if (!alt_mask_) alt_mask_ = Mod1Mask;
        win_mask_ = mask_of_keysym(dpy_, XK_Super_L);
        if (!win_mask_) win_mask_ = Mod4Mask;
        numlock_mask_ = mask_of_keysym(dpy_, XK_Num_Lock);
    }

    // --- The grabs ---------------------------------------------------------------------------

    // The variants of a grab that takes whatever modifiers are held, each asked for on its
    // own: a window manager's Alt+Escape must not cost the plain Escape, as one AnyModifier
    // grab would. Only the modifiers the hotkeys know count; the locks come with each.
    std::vector<unsigned int> modifier_sets() const {
        std::vector<unsigned int> out;
        for (unsigned bits = 0; bits < 16; ++bits) {
            out.push_back(((bits & 1) ? ctrl_mask_ : 0) | ((bits & 2) ? shift_mask_ : 0) |
                          ((bits & 4) ? alt_mask_ : 0) | ((bits & 8) ? win_mask_ : 0));
        }
        return out;
    }

    unsigned int without_locks(unsigned int modifiers) const {
        return modifiers & ~(unsigned(LockMask) | numlock_mask_);
    }

    struct Wanted {
        std::map<Grab, KeyCombo> grabs;  // each with the combination it is for
        std::vector<KeyCombo> combos;    // those with a key on this keyboard
    };

    // The grabs the callbacks ask for now; a combination with no key here is reported once.
    Wanted wanted_grabs() {
        Wanted want;
        for (const KeyCombo& c : cb_.grabs ? cb_.grabs() : std::vector<KeyCombo>{}) {
            const KeyCode kc = keymap_.keycode_for_vk(c.vk);
            if (!kc) {
                if (reported_missing_.insert(c.vk).second && cb_.on_problem) {
                    cb_.on_problem(HookProblem::NoKey, c,
                                   "no key on this keyboard for virtual-key code " + hex(c.vk));
                }
                continue;
            }
            want.combos.push_back(c);
            const std::vector<unsigned int> sets =
                c.any_modifiers
                    ? modifier_sets()
                    : std::vector<unsigned int>{(c.ctrl ? ctrl_mask_ : 0) |
                                                (c.shift ? shift_mask_ : 0) |
                                                (c.alt ? alt_mask_ : 0) | (c.win ? win_mask_ : 0)};
            for (unsigned int mods : sets) {
                for (unsigned int lock :
                     {0u, unsigned(LockMask), numlock_mask_, unsigned(LockMask) | numlock_mask_}) {
                    want.grabs.emplace(Grab{kc, mods | lock}, c);
                }
            }
        }
        return want;
    }

    void ungrab_unwanted(const std::map<Grab, KeyCombo>& want) {
        for (auto it = grabbed_.begin(); it != grabbed_.end();) {
            if (!want.contains(*it)) {
                XUngrabKey(dpy_, it->keycode, it->modifiers, root_);
                it = grabbed_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Asks for every missing grab at once; the server's refusals come back by serial. The
    // combinations refused (each reported once until it is ours); a refused variant of an
    // any-modifier grab is only logged.
    std::vector<KeyCombo> grab_missing(const std::map<Grab, KeyCombo>& want) {
        std::vector<std::pair<unsigned long, std::map<Grab, KeyCombo>::const_iterator>> asked;
        std::set<unsigned long> failed;
        g_failed_serials = &failed;
        for (auto it = want.cbegin(); it != want.cend(); ++it) {
            if (grabbed_.contains(it->first)) continue;
            asked.emplace_back(NextRequest(dpy_), it);
            XGrabKey(dpy_, it->first.keycode, it->first.modifiers, root_, False, GrabModeAsync,
                     GrabModeSync);
        }
        XSync(dpy_, False);
        g_failed_serials = nullptr;
        std::vector<KeyCombo> refused;
        for (const auto& [serial, it] : asked) {
            const auto& [g, combo] = *it;
            if (!failed.contains(serial)) {
                grabbed_.insert(g);
                continue;
            }
            if (combo.any_modifiers) {
                // Another client's binding with these modifiers stays that client's.
                const Grab shown{g.keycode, without_locks(g.modifiers)};
                if (logged_skipped_.insert(shown).second && cb_.on_note) {
                    cb_.on_note("left to the program that holds it: keycode " +
                                std::to_string(g.keycode) + " with modifiers " +
                                hex(shown.modifiers));
                }
                continue;
            }
            if (has(refused, combo)) continue;
            refused.push_back(combo);
            if (has(reported_taken_, combo)) continue;
            reported_taken_.push_back(combo);
            if (cb_.on_problem) {
                cb_.on_problem(HookProblem::KeyTaken, combo,
                               "another program holds the combination (keycode " +
                                   std::to_string(g.keycode) + ")");
            }
        }
        return refused;
    }

    void note_skipped(const std::map<Grab, KeyCombo>& want) {
        skipped_now_.clear();
        for (const auto& [g, combo] : want) {
            if (combo.any_modifiers && !grabbed_.contains(g))
                skipped_now_.insert(Grab{g.keycode, without_locks(g.modifiers)});
        }
    }

    // A combination reported as held elsewhere and now grabbed in full is ours.
    void report_taken_back(const std::vector<KeyCombo>& refused,
                           const std::vector<KeyCombo>& wanted) {
        for (auto it = reported_taken_.begin(); it != reported_taken_.end();) {
            if (has(refused, *it)) {
                ++it;
                continue;
            }
            if (has(wanted, *it) && cb_.on_problem_solved) {
                cb_.on_problem_solved(HookProblem::KeyTaken, *it);
            }
            it = reported_taken_.erase(it);
        }
    }

    // The keyboard grab while a shortcut is captured. Whether a capture is armed.
    bool sync_keyboard_grab() {
        const bool capture = cb_.capture_armed && cb_.capture_armed();
        if (capture && !keyboard_grabbed_) {
            keyboard_grabbed_ = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync,
                                              CurrentTime) == GrabSuccess;
        } else if (!capture && keyboard_grabbed_) {
            XUngrabKeyboard(dpy_, CurrentTime);
            keyboard_grabbed_ = false;
        }
        return capture;
    }

    // A variant left to another client is asked for again on the back-off too: one that held
    // it only for a moment (a client checking whether it is free) must not cost the plain
    // Escape for the rest of the recording.
    void schedule_retry(bool all_held, bool retry) {
        const auto now = std::chrono::steady_clock::now();
        if (all_held) {
            retry_at_.reset();
        } else if (!retry_at_) {
            failed_retries_ = 0;
            retry_at_ = now + grab_retry_delay(0);
        } else if (retry) {
            retry_at_ = now + grab_retry_delay(++failed_retries_);
        }
    }

    // Makes the grabs what the callbacks ask for now; `retry` when the back-off asks.
    void sync_grabs(bool retry) {
        const Wanted want = wanted_grabs();
        ungrab_unwanted(want.grabs);
        const std::vector<KeyCombo> refused = grab_missing(want.grabs);
        note_skipped(want.grabs);
        report_taken_back(refused, want.combos);
        const bool capture = sync_keyboard_grab();
        XFlush(dpy_);
        schedule_retry(refused.empty() && skipped_now_.empty() && (keyboard_grabbed_ || !capture),
                       retry);
    }

    void release_grabs() {
        for (const Grab& g : grabbed_) XUngrabKey(dpy_, g.keycode, g.modifiers, root_);
        if (keyboard_grabbed_) XUngrabKeyboard(dpy_, CurrentTime);
        XSync(dpy_, False);
    }

    // --- The events --------------------------------------------------------------------------

    // Every event the queue holds now, then whether a grab of ours holds the keyboard.
    void handle_pending_events() {
        while (!conn_.lost() && XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (!handle_event(e)) continue;
            // A capture may have ended with this key; leave the keyboard grab at once.
            if (keyboard_grabbed_ && cb_.capture_armed && !cb_.capture_armed()) sync_grabs(false);
            tell_keyboard_held();
        }
        tell_keyboard_held();
    }

    // False for a press another client's grab took, which changes nothing of ours.
    bool handle_event(XEvent& e) {
        if (e.type == GenericEvent && e.xcookie.extension == xi_opcode_ &&
            XGetEventData(dpy_, &e.xcookie)) {
            bool ours = true;
            if ((e.xcookie.evtype == XI_RawKeyPress || e.xcookie.evtype == XI_RawKeyRelease) &&
                !keyboard_grabbed_ && active_grab_ == 0) {
                ours = on_raw_key(*static_cast<XIRawEvent*>(e.xcookie.data),
                                  e.xcookie.evtype == XI_RawKeyRelease);
            } else if (e.xcookie.evtype == XI_HierarchyChanged) {
                find_xtest_devices();
            }
            XFreeEventData(dpy_, &e.xcookie);
            return ours;
        }
        if (e.type == KeyPress || e.type == KeyRelease) {
            on_core_key(e.xkey);
        } else if (e.type == MappingNotify) {
            on_mapping(e.xmapping);
        }
        return true;
    }

    // A key of any keyboard while no grab of ours is active: the state machine's verdict on a
    // press, kept for the passive grab that may have frozen the keyboard on it.
    bool on_raw_key(const XIRawEvent& raw, bool up) {
        const KeyCode kc = KeyCode(raw.detail);
        const bool injected =
            xtest_devices_.contains(raw.sourceid) && sent_keys().take(kc, up, false);
        // A press that another client's grab took (the window manager's Alt+Escape) is that
        // client's: the hotkeys do not see it.
        if (!up && !injected && held_elsewhere(kc)) return false;
        // Held before the verdict goes out: whoever acts on a hotkey press and then types finds
        // the keyboard taken until the key is up.
        if (!up && !injected) keyboard_held().set(true);
        const bool swallow = feed(kc, up, injected, std::uint32_t(raw.time));
        if (!up) press_verdict_[kc] = swallow;
        if (!up && swallow) swallowed_down_.insert(kc);
        if (up) swallowed_down_.erase(kc);
        return true;
    }

    void on_core_key(const XKeyEvent& key) {
        const KeyCode kc = KeyCode(key.keycode);
        const bool up = key.type == KeyRelease;
        if (keyboard_grabbed_ || active_grab_ != 0) {
            // While our grab is active the server sends no raw events to us: the keys come as
            // core events, all of them taken from the focused window; they carry no device, but
            // our own sent keys are known by their order.
            feed(kc, up, sent_keys().take(kc, up, true), std::uint32_t(key.time));
            if (up && kc == active_grab_) active_grab_ = 0;
            if (up) swallowed_down_.erase(kc);
        } else if (!up) {
            // A passive grab froze the keyboard on this press: keep it (the grab stays until the
            // key is released) or hand it on.
            auto it = press_verdict_.find(kc);
            const bool swallow = it != press_verdict_.end() && it->second;
            XAllowEvents(dpy_, swallow ? AsyncKeyboard : ReplayKeyboard, key.time);
            XFlush(dpy_);
            if (swallow) {
                active_grab_ = kc;
                swallowed_down_.insert(kc);
            }
        }
    }

    // A new layout comes as several notices (setxkbmap sends three): the keyboard is read again
    // once the queue holds no more of them.
    void on_mapping(XMappingEvent& mapping) {
        XRefreshKeyboardMapping(&mapping);
        if (mapping.request != MappingPointer) mapping_changed_ = true;
    }

    void tell_keyboard_held() {
        keyboard_held().set(keyboard_grabbed_ || !swallowed_down_.empty());
    }

    // Sleeps until the X connection or the wake-up has something, or the back-off is due; then
    // the grabs are made again when asked for or due.
    void wait_and_resync() {
        int timeout = -1;
        if (retry_at_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *retry_at_ - std::chrono::steady_clock::now());
            timeout = int(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int n = poll(fds, 2, timeout);
        if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            XNoOp(dpy_);
            XFlush(dpy_);
            if (conn_.lost()) return;
        }
        bool asked = false;
        if (n > 0 && (fds[1].revents & POLLIN)) {
            eventfd_t v;
            eventfd_read(wake_fd_, &v);
            asked = true;
        }
        const bool due = retry_at_ && std::chrono::steady_clock::now() >= *retry_at_;
        if (asked || due) sync_grabs(due);
    }

    // Whether the key, pressed with the modifiers held now, is one of the grabs left to another
    // client. Asked only for the keys of such grabs.
    bool held_elsewhere(KeyCode kc) const {
        const auto first = skipped_now_.lower_bound(Grab{kc, 0});
        if (first == skipped_now_.end() || first->keycode != kc) return false;
        XkbStateRec state{};
        if (XkbGetState(dpy_, XkbUseCoreKbd, &state) != Success) return false;
        const unsigned int known = ctrl_mask_ | shift_mask_ | alt_mask_ | win_mask_;
        return skipped_now_.contains(Grab{kc, unsigned(state.mods) & known});
    }

    bool feed(KeyCode kc, bool up, bool injected, std::uint32_t time) {
        const std::uint32_t vk = vk_from_keysym(std::uint32_t(XkbKeycodeToKeysym(dpy_, kc, 0, 0)));
        if (vk == 0 || !cb_.on_key) return false;
        return cb_.on_key(KeyEvent{vk, up, injected, time});
    }

    void find_xtest_devices() {
        xtest_devices_.clear();
        int n = 0;
        XIDeviceInfo* info = XIQueryDevice(dpy_, XIAllDevices, &n);
        for (int i = 0; i < n; ++i) {
            if (info[i].use == XISlaveKeyboard && std::strstr(info[i].name, "XTEST")) {
                xtest_devices_.insert(info[i].deviceid);
            }
        }
        if (info) XIFreeDeviceInfo(info);
    }

    DisplayConn conn_;  // first, so it closes after everything that uses it
    Display* dpy_ = nullptr;
    Window root_ = 0;
    int xi_opcode_ = 0;
    const HookCallbacks cb_;
    const int wake_fd_;
    const std::atomic<bool>& stop_;

    Keymap keymap_;
    unsigned int ctrl_mask_ = ControlMask, shift_mask_ = ShiftMask, alt_mask_ = 0, win_mask_ = 0,
                 numlock_mask_ = 0;
    std::set<int> xtest_devices_;  // the slave keyboards through which XTest keys arrive
    bool mapping_changed_ = false;

    std::map<KeyCode, bool> press_verdict_;
    std::set<KeyCode> swallowed_down_;  // swallowed presses not yet released
    std::set<Grab> grabbed_;
    bool keyboard_grabbed_ = false;
    KeyCode active_grab_ = 0;  // the key whose passive grab we kept
    std::set<std::uint32_t> reported_missing_;
    // The combinations reported as held by another program, until they are ours.
    std::vector<KeyCombo> reported_taken_;
    // The modifier sets of an any-modifier grab that another client held, each logged once.
    std::set<Grab> logged_skipped_;
    // Those left to another client now (without the locks): a press of one is that client's.
    std::set<Grab> skipped_now_;
    // While a grab is refused: when it is tried again, and how many tries failed so far.
    std::optional<std::chrono::steady_clock::time_point> retry_at_;
    unsigned failed_retries_ = 0;
};

class X11Hook final : public KeyboardHook {
  public:
    X11Hook() { wake_fd_ = eventfd(0, EFD_NONBLOCK); }
    ~X11Hook() override {
        if (wake_fd_ >= 0) close(wake_fd_);
    }

    std::optional<std::string> run(HookCallbacks cb) override {
        return HookThread(std::move(cb), wake_fd_, stop_).run();
    }

    void refresh() override {
        if (wake_fd_ >= 0) eventfd_write(wake_fd_, 1);
    }

    void stop() override {
        stop_.store(true);
        refresh();
    }

  private:
    int wake_fd_ = -1;
    std::atomic<bool> stop_{false};
};

class XTestInput final : public KeyInput {
  public:
    bool open(std::string& error) {
        if (!conn_.open()) {
            error = "cannot open display \"" + display_name() + "\"";
            return false;
        }
        int ev = 0, er = 0, maj = 0, min = 0;
        if (!XTestQueryExtension(conn_.dpy, &ev, &er, &maj, &min)) {
            error = "the X server has no XTEST extension";
            return false;
        }
        return true;
    }

    ~XTestInput() override {
        for (KeyCode kc : down_) send(kc, false);
        if (!conn_.lost() && conn_.dpy) XSync(conn_.dpy, False);
    }

    std::optional<std::string> key_down(std::uint32_t vk) override { return press(vk, true); }
    std::optional<std::string> key_up(std::uint32_t vk) override { return press(vk, false); }

    std::optional<std::string> delivered() override {
        if (!last_) return std::nullopt;
        if (sent_keys().fate(first_, last_, kComeBackLimit) == SentKeys::Fate::Grabbed)
            return std::string("a hotkey grab of this program took the keys");
        return std::nullopt;  // through, or nothing to tell (no hook listens, a busy desktop)
    }

  private:
    // How long the keys wait for a hotkey of ours that is still held down: the paste waits for
    // the user's hand itself, and says so; the undo and the copy keys wait here.
    static constexpr std::chrono::milliseconds kFreeLimit{2000};
    static constexpr std::chrono::milliseconds kComeBackLimit{2000};
    static constexpr std::chrono::milliseconds kModifiersUpLimit{1000};

    std::optional<std::string> press(std::uint32_t vk, bool down) {
        if (conn_.lost()) return std::string("display lost");
        const KeyCode kc = keycode_for_vk(conn_.dpy, vk);
        if (!kc) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "no key for virtual-key code 0x%02x", vk);
            return std::string(buf);
        }
        // While a grab of ours holds the keyboard every key would go to it, not to the window;
        // once the wait is over in vain, none of this object's keys is sent.
        if (!waited_) {
            waited_ = true;
            held_down_ = !keyboard_held().wait_free(kFreeLimit);
            if (!held_down_) wait_modifiers_up();
        }
        if (held_down_) return std::string("a hotkey of this program is still held down");
        if (!send(kc, down)) return std::string("display lost");
        if (down) {
            down_.insert(kc);
        } else {
            down_.erase(kc);
        }
        return std::nullopt;
    }

    // The rest of the chord that ended a dictation (its Ctrl, say) often comes up just after
    // the key whose grab we waited for; released between our Ctrl and our V, it would turn the
    // paste into a plain "v". A modifier still down past the limit is one the user holds on
    // purpose: the keys go then, as they would have.
    void wait_modifiers_up() {
        std::vector<KeyCode> mods;
        if (XModifierKeymap* map = XGetModifierMapping(conn_.dpy)) {
            for (int i = 0; i < 8 * map->max_keypermod; ++i)
                if (map->modifiermap[i]) mods.push_back(map->modifiermap[i]);
            XFreeModifiermap(map);
        }
        const auto until = std::chrono::steady_clock::now() + kModifiersUpLimit;
        while (!conn_.lost() && std::chrono::steady_clock::now() < until) {
            char keys[32] = {};
            XQueryKeymap(conn_.dpy, keys);
            const bool any_down = std::any_of(mods.begin(), mods.end(), [&](KeyCode kc) {
                return !down_.contains(kc) && ((keys[kc / 8] >> (kc % 8)) & 1);
            });
            if (!any_down) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool key_is_down(KeyCode kc) {
        char keys[32] = {};
        XQueryKeymap(conn_.dpy, keys);
        return (keys[kc / 8] >> (kc % 8)) & 1;
    }

    bool send(KeyCode kc, bool down) {
        if (conn_.lost()) return false;
        // The server drops the release of a key no keyboard holds, and may drop one that another
        // keyboard holds, or the press of a key already down: such keys never come back. Our own
        // press is always released: while a grab freezes the keyboard it is still queued and the
        // key does not show as down, and skipping its release would leave it stuck down, so the
        // next press of it (the next paste's V) would be lost.
        const bool ours = down_.contains(kc);
        const bool is_down = key_is_down(kc);
        if (!down && !is_down && !ours) return !conn_.lost();
        const bool may_drop = down ? is_down : !ours;
        std::lock_guard lock(sent_keys().send_mutex());
        const std::uint64_t serial = sent_keys().push(kc, !down, may_drop);
        if (!first_) first_ = serial;
        last_ = serial;
        XTestFakeKeyEvent(conn_.dpy, kc, down ? True : False, CurrentTime);
        XSync(conn_.dpy, False);
        return !conn_.lost();
    }

    bool waited_ = false, held_down_ = false;
    std::uint64_t first_ = 0, last_ = 0;  // serials of the keys sent
    DisplayConn conn_;
    std::set<KeyCode> down_;
};

}  // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook() { return std::make_unique<X11Hook>(); }

std::optional<std::chrono::milliseconds> key_time_age(std::uint32_t time_ms) {
    // The X server's time: CLOCK_MONOTONIC in milliseconds (Xorg, Xvfb, Xwayland).
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return key_age_at(
        std::uint32_t(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1'000'000),
        time_ms);
}

KeyInputResult make_key_input() {
    auto in = std::make_unique<XTestInput>();
    std::string error;
    if (!in->open(error)) return {nullptr, error};
    return {std::move(in), {}};
}

bool wait_keyboard_free(std::chrono::milliseconds limit) {
    return keyboard_held().wait_free(limit);
}

}  // namespace platform
