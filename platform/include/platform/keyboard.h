#pragma once
// The desktop-wide keyboard: a hook that sees every key event and may swallow some, and
// synthesized key presses. Keys are Windows virtual-key codes on every platform.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct KeyEvent {
    std::uint32_t vk = 0;
    bool up = false;
    // Synthesized, so the hotkeys leave it alone: this program's own paste, copy and undo keys.
    // On Windows that is every synthesized key; on X11 only the keys this program sent, because
    // XTest also carries the user's keys from VNC servers, software KVMs and on-screen keyboards.
    bool injected = false;
    // When the key went down or up, in milliseconds of the system's own input clock (the X
    // server's time, the hook's tick count), which wraps around; none when the system gave
    // none. Hold and tap are told apart by these, not by when the program gets to the event.
    std::optional<std::uint32_t> time_ms;
};

// A combination the hook must be able to swallow: the main key and the exact modifiers.
struct KeyCombo {
    std::uint32_t vk = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    // Matches whatever modifiers are held (used for Escape while recording). Each modifier set
    // is grabbed on its own, and one that another program holds (a window manager's Alt+Escape)
    // is left to it without a problem being reported.
    bool any_modifiers = false;
    bool operator==(const KeyCombo&) const = default;
};

enum class HookProblem {
    NoKey,     // no key of this keyboard carries the binding's virtual-key code
    KeyTaken,  // another program holds the combination
};

struct HookCallbacks {
    // Called on the hook thread for every key event; true swallows it. Must not block.
    std::function<bool(const KeyEvent&)> on_key;
    // The combinations to be ready to swallow. Asked again only after `refresh`, after a change
    // of the keyboard layout and while a refused grab is tried again: whoever changes what it
    // returns calls `refresh`.
    std::function<std::vector<KeyCombo>()> grabs;
    // True while every key must be swallowed (a new shortcut is being captured). Asked when
    // `grabs` is, and after each key while a capture runs.
    std::function<bool()> capture_armed;
    // A problem the user should hear about. Hook thread. `combo` names the binding concerned.
    std::function<void(HookProblem problem, const KeyCombo& combo, const std::string& detail)>
        on_problem;
    // A problem reported before is over: a combination another program held is this one's now.
    std::function<void(HookProblem problem, const KeyCombo& combo)> on_problem_solved;
    // Something for the log only, such as a variant of an any-modifier grab left to another
    // program. Hook thread.
    std::function<void(const std::string& note)> on_note;
    // Called once when the hook is in place and the first grabs are made.
    std::function<void()> on_ready;
};

// One hook per process. `run` blocks the calling thread until `stop` or a fatal error (no hook,
// the desktop connection lost), which it returns; it never calls exit().
class KeyboardHook {
  public:
    virtual ~KeyboardHook() = default;
    virtual std::optional<std::string> run(HookCallbacks callbacks) = 0;
    // Thread-safe: asks the running hook to fetch the grabs and the capture state again.
    virtual void refresh() = 0;
    // Thread-safe: makes `run` return.
    virtual void stop() = 0;
};

std::unique_ptr<KeyboardHook> make_keyboard_hook();

// Synthesized key presses, in order. Every key pressed and not yet released is released when the
// object is dropped, so no key stays down after a failure.
class KeyInput {
  public:
    virtual ~KeyInput() = default;
    virtual std::optional<std::string> key_down(std::uint32_t vk) = 0;
    virtual std::optional<std::string> key_up(std::uint32_t vk) = 0;
    // Waits until the keys sent so far are through: the error when they went to a grab of this
    // program (a hotkey still held down) instead of the focused window. Where that cannot be
    // told, nothing is waited for.
    virtual std::optional<std::string> delivered() { return std::nullopt; }
};

struct KeyInputResult {
    std::unique_ptr<KeyInput> input;
    std::string error;  // set when `input` is empty
};

KeyInputResult make_key_input();

// Waits, at most `limit`, until no grab of this program holds the keyboard: a hotkey still held
// down (its grab takes every key until the release, synthesized ones included) or a shortcut
// being captured. True once it is free; at once where no grab of ours takes keys (Windows).
bool wait_keyboard_free(std::chrono::milliseconds limit);

// How long ago a key event's `time_ms` was, by the clock the system stamps keys with (a local X
// server's milliseconds of the machine's monotonic clock, Windows' tick count). None when the
// stamp is not of that clock (a display served from another machine).
std::optional<std::chrono::milliseconds> key_time_age(std::uint32_t time_ms);

// The age of a stamp at `now_ms` of the same wrapping millisecond clock. A stamp a little ahead
// is now (an X server reads a coarse clock, a tick behind or ahead of ours); one far ahead or
// more than a minute old is of another clock.
inline std::optional<std::chrono::milliseconds> key_age_at(std::uint32_t now_ms,
                                                           std::uint32_t time_ms) {
    const auto age = std::int32_t(now_ms - time_ms);  // the clock wraps around
    if (age < -50 || age > 60'000) return std::nullopt;
    return std::chrono::milliseconds(age < 0 ? 0 : age);
}

}  // namespace platform
