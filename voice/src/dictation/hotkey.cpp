/*
 * Turns the key presses and releases of the platform's keyboard hook into hotkey events and
 * decides which keys the application does not get to see. Each key goes through
 * keyboard_hook_proc, which copies the current bindings, runs hook_step on the shared key state
 * and sends the resulting event through the installed sender. The bindings, the capture slot and
 * the recording flag are set from outside; each setter stores its value first and then refreshes
 * the running hook. keyboard_hook_thread owns the run of the hook and releases the callbacks that
 * wait until the hotkeys are ready or have failed.
 */
#include "dictation/hotkey.h"

#include <thread>

#include <fmt/format.h>

#include "log.h"
#include "platform/keyboard.h"

namespace qorv {

namespace {

constexpr const char* kTarget = "qorv_voice::hotkey";

// The first match wins: of two modes with the same binding, the one with the lower index gets the
// key.
std::optional<std::uint64_t> find_mode(const std::vector<Binding>& modes, auto&& pred) {
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (pred(modes[i])) return i;
    }
    return std::nullopt;
}

bool held_key_is(const HookBindings& b, std::uint64_t i, std::uint32_t vk) {
    // The index may outlive its table, since the bindings can be replaced while a mode is held.
    // Key 0 stands for a chord of modifiers alone and matches no key here.
    return i < b.modes.size() && b.modes[i].key != 0 && b.modes[i].key == vk;
}

Binding binding_of(std::uint32_t key, const ModifierFlags& m) {
    return make_binding(key, m.ctrl, m.shift, m.alt, m.win);
}

void merge(ModifierFlags& into, const ModifierFlags& m) {
    // Flags are only added, so a capture remembers modifiers let go before the last one: Ctrl
    // down, Shift down, Ctrl up, Shift up still gives Ctrl + Shift.
    into.ctrl |= m.ctrl;
    into.shift |= m.shift;
    into.alt |= m.alt;
    into.win |= m.win;
}

// The name of a key as it is printed on the keyboard (the punctuation keys by their US
// characters); never a code, which says nothing to the user.
std::string key_name(std::uint32_t vk) {
    // Letters, digits, the number pad's digits and the F keys do not come here;
    // format_hotkey_label names them itself.
    switch (vk) {
        case 0x08:
            return "Backspace";
        case 0x09:
            return "Tab";
        case 0x0C:
            return "Clear";
        case 0x0D:
            return "Enter";
        case 0x10:
        case 0xA0:
        case 0xA1:
            return "Shift";
        case 0x11:
        case 0xA2:
        case 0xA3:
            return "Ctrl";
        case 0x12:
        case 0xA4:
            return "Alt";
        case 0xA5:
            return "AltGr";
        case 0x13:
            return "Pause";
        case 0x14:
            return "Caps Lock";
        case 0x1B:
            return "Esc";
        case 0x20:
            return "Space";
        case 0x21:
            return "Page Up";
        case 0x22:
            return "Page Down";
        case 0x23:
            return "End";
        case 0x24:
            return "Home";
        case 0x25:
            return "←";
        case 0x26:
            return "↑";
        case 0x27:
            return "→";
        case 0x28:
            return "↓";
        case 0x2C:
            return "Print Screen";
        case 0x2D:
            return "Insert";
        case 0x2E:
            return "Delete";
        case 0x2F:
            return "Help";
        case 0x5B:
        case 0x5C:
            return "Win";
        case 0x5D:
            return "Menu";
        case 0x5F:
            return "Sleep";
        case 0x6A:
            return "Num *";
        case 0x6B:
            return "Num +";
        case 0x6C:
            return "Num Enter";
        case 0x6D:
            return "Num -";
        case 0x6E:
            return "Num ,";
        case 0x6F:
            return "Num /";
        case 0x90:
            return "Num Lock";
        case 0x91:
            return "Scroll Lock";
        case 0xA6:
            return "Wstecz";
        case 0xA7:
            return "Dalej";
        case 0xAD:
            return "Wycisz";
        case 0xAE:
            return "Ciszej";
        case 0xAF:
            return "Głośniej";
        case 0xB0:
            return "Następny utwór";
        case 0xB1:
            return "Poprzedni utwór";
        case 0xB2:
            return "Zatrzymaj";
        case 0xB3:
            return "Odtwórz";
        case 0xBA:
            return ";";
        case 0xBB:
            return "=";
        case 0xBC:
            return ",";
        case 0xBD:
            return "-";
        case 0xBE:
            return ".";
        case 0xBF:
            return "/";
        case 0xC0:
            return "`";
        case 0xDB:
            return "[";
        case 0xDC:
            return "\\";
        case 0xDD:
            return "]";
        case 0xDE:
            return "'";
        case 0xE2:
            return "<";
        default:
            return "nieznany klawisz";
    }
}

// Read key and Escape, the last step of a key press.
HookVerdict read_or_escape(const HookBindings& b, std::uint32_t vk, bool repeat,
                           const ModifierFlags& mods, bool recording_active) {
    // The modifiers must match exactly: with a plain F9 as the read key, Ctrl + F9 does not read.
    // A repeat while the key is held does not start another reading.
    if (b.read.key != 0 && b.read.key == vk && !repeat && flags_of(b.read) == mods) {
        return {true, hotkey_event::ReadKey{}};
    }
    // Escape counts with whatever modifiers are down, but only during a recording. The read key is
    // tested first and wins if it is Escape too.
    if (vk == kVkEscape && recording_active) return {true, hotkey_event::Escape{}};
    return {};
}

// Takes the cases in a fixed order: a capture in progress, modifiers, an already held mode, the
// modes' own keys, and last the read key and Escape.
HookVerdict key_down(HookState& s, const HookBindings& b, std::uint32_t vk,
                     std::atomic<std::uint8_t>& capture, bool recording_active) {
    // A key already in the set is the keyboard's auto-repeat. The insert comes before the mask, so
    // a modifier being pressed counts among its own modifiers.
    const bool repeat = !s.pressed.insert(vk).second;
    const ModifierFlags mods = modifier_mask(s.pressed);
    const bool modifier = is_modifier_vk(vk);

    if (const std::uint8_t slot = capture.load(); slot != 0) {
        merge(s.capture_mods, mods);
        // Modifiers alone do not decide a capture yet: an ordinary key may follow. If none does,
        // key_up completes the chord when the last key is released.
        if (repeat || modifier) return {true, std::nullopt};
        capture.store(0);
        HookVerdict v{true, std::nullopt};
        // Only a bare Escape cancels; Ctrl + Escape, for example, is captured as a binding.
        if (vk == kVkEscape && mods.count() == 0) {
            v.event = hotkey_event::CaptureCancelled{slot};
        } else {
            v.event = hotkey_event::Captured{slot, binding_of(vk, mods)};
        }
        s.capture_mods = {};
        // The captured keys are still down. Marking the chord as spent keeps their modifiers from
        // starting a mode or a reading until everything is released.
        s.chord_spent = true;
        return v;
    }

    if (modifier) {
        if (s.held) {
            if (held_key_is(b, *s.held, vk)) return {true, std::nullopt};
        } else if (!s.chord_spent) {
            // A chord of modifiers alone needs at least two and starts on the press that completes
            // it: for Ctrl + Shift, Ctrl gives one flag and no match, then Shift gives both and
            // the mode begins.
            auto hit = find_mode(b.modes, [&](const Binding& m) {
                return m.key == 0 && flags_of(m).count() >= 2 && flags_of(m) == mods;
            });
            if (hit) {
                s.held = *hit;
                // Modifier presses always reach the application.
                return {false, hotkey_event::ModeKeyDown{*hit}};
            }
        }
        return read_or_escape(b, vk, repeat, mods, recording_active);
    }

    // An ordinary key spends the chord: after Ctrl and S, adding Shift no longer starts a mode
    // bound to Ctrl + Shift.
    if (!repeat) s.chord_spent = true;
    // While one mode is held no other can start, but the read key and Escape still work. The held
    // key's repeats are swallowed.
    if (s.held) {
        if (held_key_is(b, *s.held, vk)) return {true, std::nullopt};
        return read_or_escape(b, vk, repeat, mods, recording_active);
    }
    auto hit = find_mode(b.modes, [&](const Binding& m) {
        return m.key != 0 && m.key == vk && flags_of(m) == mods;
    });
    if (hit) {
        // A repeat can match with no mode held, as when a key just captured is still down once its
        // new binding is installed. It must not start the mode.
        if (repeat) return {true, std::nullopt};
        s.held = *hit;
        return {true, hotkey_event::ModeKeyDown{*hit}};
    }
    return read_or_escape(b, vk, repeat, mods, recording_active);
}

// Handles a release in the order capture, end of the held mode, read chord; the key leaves the
// pressed set only after the read chord has been compared.
HookVerdict key_up(HookState& s, const HookBindings& b, std::uint32_t vk,
                   std::atomic<std::uint8_t>& capture) {
    if (const std::uint8_t slot = capture.load(); slot != 0) {
        s.pressed.erase(vk);
        HookVerdict v{true, std::nullopt};
        if (s.pressed.empty()) {
            // All keys are up and no ordinary key came in between, so two or more modifiers become
            // a binding with key 0. A single modifier is forgotten and the capture goes on.
            if (!s.chord_spent && s.capture_mods.count() >= 2) {
                capture.store(0);
                v.event = hotkey_event::Captured{slot, binding_of(0, s.capture_mods)};
            }
            // Starts the next attempt afresh, also when the keys released were already down before
            // the capture was armed.
            s.capture_mods = {};
            s.chord_spent = false;
        }
        return v;
    }

    HookVerdict v;
    if (s.held) {
        const std::uint64_t i = *s.held;
        // A mode with a key ends when that key goes up, whatever modifiers are still down. The
        // release is swallowed like the press before it.
        if (held_key_is(b, i, vk)) {
            s.held.reset();
            s.chord_spent = true;
            v = {true, hotkey_event::ModeKeyUp{i}};
        } else if ((i >= b.modes.size() || b.modes[i].key == 0) && is_modifier_vk(vk)) {
            // A chord of modifiers alone ends with the first modifier released, and that release
            // reaches the application just as the presses did.
            s.held.reset();
            s.chord_spent = true;
            v = {false, hotkey_event::ModeKeyUp{i}};
        }
    }
    if (b.read.key == 0 && is_modifier_vk(vk) && s.pressed.contains(vk) && !s.chord_spent &&
        modifier_mask(s.pressed) == flags_of(b.read)) {
        // A read binding of modifiers alone fires on release, so that a longer shortcut can still
        // be told apart. With Ctrl + Alt, releasing either one while both are down reads once; the
        // other release finds the chord spent.
        s.chord_spent = true;
        v.event = hotkey_event::ReadKey{};
    }
    s.pressed.erase(vk);
    // Only when no key is down may a new chord of modifiers begin.
    if (s.pressed.empty()) s.chord_spent = false;
    return v;
}

// The hook thread is never joined and may still run while the process exits, so what it
// touches is never destroyed.
std::mutex& hook_state_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
HookState& hook_state() {
    static auto* s = new HookState;
    return *s;
}

// Empty until set_hook_sender is called; events sent before that are dropped.
struct HookSender {
    std::mutex mutex;
    std::optional<chan::Sender<HotkeyEvent>> sender;
};
HookSender& hook_sender() {
    static auto* s = new HookSender;
    return *s;
}

// Points to the hook owned by the caller of keyboard_hook_thread, and is null outside its run.
struct RunningHook {
    std::mutex mutex;
    platform::KeyboardHook* hook = nullptr;
};
RunningHook& running_hook() {
    static auto* r = new RunningHook;
    return *r;
}

void refresh_running_hook() {
    // Held across the call, so the hook's thread cannot clear the pointer and let the hook go
    // while it is being refreshed.
    std::lock_guard lock(running_hook().mutex);
    if (running_hook().hook) running_hook().hook->refresh();
}

}  // namespace

// 0 means that no capture is armed; another value is the slot reported back with the captured
// binding.
std::atomic<std::uint8_t> capture_slot{0};
std::atomic<bool> recording_active{false};

ModifierFlags flags_of(const Binding& b) { return ModifierFlags{b.ctrl, b.shift, b.alt, b.win}; }

// Must list the same codes as modifier_mask: a key known to only one of them would be treated as a
// modifier without a flag, or the reverse.
bool is_modifier_vk(std::uint32_t vk) {
    switch (vk) {
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x5B:
        case 0x5C:
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3:
        case 0xA4:
        case 0xA5:
            return true;
        default:
            return false;
    }
}

ModifierFlags modifier_mask(const std::set<std::uint32_t>& p) {
    auto any = [&](std::initializer_list<std::uint32_t> keys) {
        for (auto k : keys) {
            if (p.contains(k)) return true;
        }
        return false;
    };
    // The general, left and right codes of a modifier share one flag, so both Ctrl keys together
    // still count as one modifier. The order is that of ModifierFlags: Ctrl, Shift, Alt, Win.
    return ModifierFlags{any({0x11, 0xA2, 0xA3}), any({0x10, 0xA0, 0xA1}), any({0x12, 0xA4, 0xA5}),
                         any({0x5B, 0x5C})};
}

std::string describe(const HotkeyEvent& e) {
    using namespace hotkey_event;
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // A new event type needs its own branch here, or the lambda would end without
            // returning a string.
            if constexpr (std::is_same_v<T, ModeKeyDown>)
                return fmt::format("ModeKeyDown({})", v.mode);
            if constexpr (std::is_same_v<T, ModeKeyUp>) return fmt::format("ModeKeyUp({})", v.mode);
            if constexpr (std::is_same_v<T, Escape>) return "Escape";
            if constexpr (std::is_same_v<T, ReadKey>) return "ReadKey";
            if constexpr (std::is_same_v<T, Captured>) {
                return fmt::format("Captured({}, {})", v.slot, format_hotkey_label(v.binding));
            }
            if constexpr (std::is_same_v<T, CaptureCancelled>) {
                return fmt::format("CaptureCancelled({})", v.slot);
            }
        },
        e);
}

// Works only on the state and the values passed in, apart from clearing `capture` when a capture
// ends, so it can be run without a real keyboard.
HookVerdict hook_step(HookState& state, const HookBindings& bindings, std::uint32_t vk, bool up,
                      std::atomic<std::uint8_t>& capture, bool recording,
                      std::optional<std::uint32_t> time_ms) {
    HookVerdict v = up ? key_up(state, bindings, vk, capture)
                       : key_down(state, bindings, vk, capture, recording);
    if (v.event) {
        // The key's time is added here, in one place, to the two events that carry it.
        if (auto* d = std::get_if<hotkey_event::ModeKeyDown>(&*v.event)) d->time_ms = time_ms;
        if (auto* u = std::get_if<hotkey_event::ModeKeyUp>(&*v.event)) u->time_ms = time_ms;
    }
    return v;
}

void HotkeyTable::replace(HookBindings bindings) {
    std::lock_guard lock(mutex_);
    bindings_ = std::move(bindings);
}

// Returns a whole copy, so one key is judged against a single set of bindings even if another
// thread replaces the table meanwhile.
HookBindings HotkeyTable::copy() const {
    std::lock_guard lock(mutex_);
    return bindings_;
}

HotkeyTable& hotkey_table() {
    static auto* table = new HotkeyTable;
    return *table;
}

void install_hotkey_bindings(const std::vector<Binding>& mode_bindings, const Binding& read_key) {
    // The table is replaced before the refresh, because hotkey_grabs reads its combinations from
    // it.
    hotkey_table().replace(HookBindings{mode_bindings, read_key});
    refresh_running_hook();
}

void install_hotkey_bindings(const Settings& settings) {
    std::vector<Binding> modes;
    modes.reserve(settings.modes.size());
    // The order is kept: the index in a mode event is the position of the mode in the settings.
    for (const Mode& m : settings.modes) modes.push_back(m.binding);
    install_hotkey_bindings(modes, settings.read_key);
}

std::string format_hotkey_label(const Binding& b) {
    std::vector<std::string> parts;
    if (b.ctrl) parts.emplace_back("Ctrl");
    if (b.shift) parts.emplace_back("Shift");
    if (b.alt) parts.emplace_back("Alt");
    if (b.win) parts.emplace_back("Win");
    if (b.key != 0) {
        const std::uint32_t k = b.key;
        std::string name;
        // These codes equal the ASCII digits and capital letters, so 65 becomes "A". The other
        // ranges are counted from their first key: 101 - 96 gives "Num 5", 123 - 111 gives "F12".
        if ((k >= 48 && k <= 57) || (k >= 65 && k <= 90)) {
            name = std::string(1, char(k));
        } else if (k >= 96 && k <= 105) {
            name = fmt::format("Num {}", k - 96);
        } else if (k >= 112 && k <= 135) {
            name = fmt::format("F{}", k - 111);
        } else {
            name = key_name(k);
        }
        parts.push_back(std::move(name));
    }
    // Neither a key nor a modifier: the binding is unset.
    if (parts.empty()) return "brak";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " + ";
        out += parts[i];
    }
    return out;
}

void set_hook_sender(chan::Sender<HotkeyEvent> sender) {
    std::lock_guard lock(hook_sender().mutex);
    hook_sender().sender = std::move(sender);
}

void send_hotkey_event(HotkeyEvent event) {
    std::lock_guard lock(hook_sender().mutex);
    if (hook_sender().sender) hook_sender().sender->send(std::move(event));
}

bool keyboard_hook_proc(std::uint32_t vk, bool up, bool injected,
                        std::optional<std::uint32_t> time_ms) {
    // Keys generated by software pass through without touching the pressed set, so they neither
    // trigger a hotkey nor disturb a chord.
    if (injected) return false;
    // Held until the event is sent, so events leave in the order of the keys that caused them.
    std::lock_guard lock(hook_state_mutex());
    const HookBindings bindings = hotkey_table().copy();
    HookVerdict v =
        hook_step(hook_state(), bindings, vk, up, capture_slot, recording_active.load(), time_ms);
    if (v.event) send_hotkey_event(std::move(*v.event));
    return v.swallow;
}

// Lists the combinations the hook should take for itself. Chords of modifiers alone are left out,
// having no key to take, and a combination used twice is listed once.
std::vector<platform::KeyCombo> hotkey_grabs() {
    const HookBindings b = hotkey_table().copy();
    std::vector<platform::KeyCombo> out;
    auto add = [&](const Binding& k) {
        platform::KeyCombo c{k.key, k.ctrl, k.shift, k.alt, k.win, false};
        for (const auto& e : out) {
            if (e == c) return;
        }
        out.push_back(c);
    };
    for (const Binding& m : b.modes) {
        if (m.key != 0) add(m);
    }
    if (b.read.key != 0) add(b.read);
    // Escape is added only for the length of a recording, which is why set_recording_active
    // refreshes the hook.
    if (recording_active.load())
        out.push_back(platform::KeyCombo{kVkEscape, false, false, false, false, true});
    return out;
}

void set_recording_active(bool on) {
    recording_active.store(on);
    refresh_running_hook();
}

void set_capture_slot(std::uint8_t slot) {
    // Stored before the refresh, so a hook that asks whether a capture is armed gets the new
    // answer.
    capture_slot.store(slot);
    refresh_running_hook();
}

namespace {

// `done` goes from false to true once and never back; callbacks gather in `waiting` only until
// then.
struct Settled {
    std::mutex mutex;
    bool done = false;
    std::vector<std::function<void()>> waiting;
};

Settled& settled() {
    static auto* s = new Settled;
    return *s;
}

}  // namespace

void when_hotkeys_settled(std::function<void()> f) {
    {
        std::lock_guard lock(settled().mutex);
        if (!settled().done) {
            settled().waiting.push_back(std::move(f));
            return;
        }
    }
    // Already settled: runs at once on the caller's thread, outside the lock. Otherwise the
    // callback runs later on the thread that settles the hotkeys.
    f();
}

void mark_hotkeys_settled() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(settled().mutex);
        // Called both when the hook is ready and after it ends; only the first call has an effect.
        if (settled().done) return;
        settled().done = true;
        // The callbacks are taken out under the lock and run without it, so one of them may itself
        // call when_hotkeys_settled without a deadlock.
        waiting.swap(settled().waiting);
    }
    for (auto& f : waiting) f();
}

// Stays in hook.run until the hook ends. The hook must outlive this call, since other threads
// reach it through running_hook meanwhile.
void keyboard_hook_thread(platform::KeyboardHook& hook,
                          std::function<void(const StatusNotice&)> notify,
                          std::function<void()> on_ready) {
    {
        std::lock_guard lock(running_hook().mutex);
        running_hook().hook = &hook;
    }
    platform::HookCallbacks cb;
    cb.on_key = [](const platform::KeyEvent& e) {
        return keyboard_hook_proc(e.vk, e.up, e.injected, e.time_ms);
    };
    cb.grabs = [] { return hotkey_grabs(); };
    cb.capture_armed = [] { return capture_slot.load() != 0; };
    cb.on_problem = [notify](platform::HookProblem p, const platform::KeyCombo& c,
                             const std::string& detail) {
        qlog::error(kTarget, "hotkey: {}", detail);
        // The log gets the problem even when there is no one to notify.
        if (!notify) return;
        const std::string label =
            format_hotkey_label(make_binding(c.vk, c.ctrl, c.shift, c.alt, c.win));
        switch (p) {
            case platform::HookProblem::NoKey:
                notify({"Skrót " + label + " nie ma klawisza na tej klawiaturze", "", "", 5000});
                break;
            case platform::HookProblem::KeyTaken:
                notify({"Skrót " + label + " jest zajęty przez inny program", "", "", 5000});
                break;
        }
    };
    cb.on_note = [](const std::string& note) { qlog::info(kTarget, "hotkey: {}", note); };
    cb.on_problem_solved = [](platform::HookProblem p, const platform::KeyCombo& c) {
        if (p != platform::HookProblem::KeyTaken) return;
        qlog::info(kTarget, "hotkey: took {} now that the other program let it go",
                   format_hotkey_label(make_binding(c.vk, c.ctrl, c.shift, c.alt, c.win)));
    };
    cb.on_ready = [on_ready = std::move(on_ready)] {
        qlog::debug(kTarget, "hotkeys ready");
        // The caller's own step comes first, then the callbacks that waited for the hotkeys.
        if (on_ready) on_ready();
        mark_hotkeys_settled();
    };
    if (auto err = hook.run(cb)) {
        qlog::error(kTarget, "keyboard hook failed: {}", *err);
        if (notify) notify(notice_hotkeys_problem());
    }
    // Also reached when the hook failed before it was ready; without this the waiting callbacks
    // would never run.
    mark_hotkeys_settled();
    std::lock_guard lock(running_hook().mutex);
    // The cleared pointer is also the sign stop_keyboard_hook waits for.
    running_hook().hook = nullptr;
}

// Asks the hook to stop and waits at most `wait` for its thread to finish the run. When the time
// is up it returns with the thread possibly still running.
void stop_keyboard_hook(std::chrono::milliseconds wait) {
    {
        std::lock_guard lock(running_hook().mutex);
        if (!running_hook().hook) return;
        running_hook().hook->stop();
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // Locked only for the look itself: holding the lock through the sleep would keep the
            // hook's thread from clearing the pointer.
            std::lock_guard lock(running_hook().mutex);
            if (!running_hook().hook) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace qorv
