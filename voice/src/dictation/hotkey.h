#pragma once
// Global hotkeys: the hook's state machine (pure, driven by key events), the table of bindings it
// matches against, the events it sends, the labels of bindings, and the "voice-keys" thread that
// feeds the machine from the platform's keyboard hook.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "channel.h"
#include "platform/keyboard.h"
#include "records/settings.h"
#include "dictation/status_notice.h"

namespace qorv {

// Virtual-key codes the hook knows by name.
inline constexpr std::uint32_t kVkEscape = 0x1B;

struct ModifierFlags {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    bool operator==(const ModifierFlags&) const = default;
    int count() const { return int(ctrl) + int(shift) + int(alt) + int(win); }
};

ModifierFlags flags_of(const Binding& b);
inline Binding make_binding(std::uint32_t key, bool ctrl = false, bool shift = false,
                            bool alt = false, bool win = false) {
    Binding b;
    b.key = key;
    b.ctrl = ctrl;
    b.shift = shift;
    b.alt = alt;
    b.win = win;
    return b;
}
bool is_modifier_vk(std::uint32_t vk);
// Left and right keys fold into one flag each.
ModifierFlags modifier_mask(const std::set<std::uint32_t>& pressed);

namespace hotkey_event {
// `time_ms`: the key event's own time stamp (platform::KeyEvent::time_ms), when it had one.
struct ModeKeyDown {
    std::uint64_t mode = 0;
    std::optional<std::uint32_t> time_ms;
    bool operator==(const ModeKeyDown&) const = default;
};
struct ModeKeyUp {
    std::uint64_t mode = 0;
    std::optional<std::uint32_t> time_ms;
    bool operator==(const ModeKeyUp&) const = default;
};
struct Escape {
    bool operator==(const Escape&) const = default;
};
struct ReadKey {
    bool operator==(const ReadKey&) const = default;
};
struct Captured {
    std::uint8_t slot = 0;
    Binding binding;
    bool operator==(const Captured&) const = default;
};
struct CaptureCancelled {
    std::uint8_t slot = 0;
    bool operator==(const CaptureCancelled&) const = default;
};
}  // namespace hotkey_event

// The message of the hook channel; the order of the alternatives is the tag.
using HotkeyEvent =
    std::variant<hotkey_event::ModeKeyDown, hotkey_event::ModeKeyUp, hotkey_event::Escape,
                 hotkey_event::ReadKey, hotkey_event::Captured, hotkey_event::CaptureCancelled>;

// A readable form for logs and test failures, e.g. "ModeKeyDown(0)".
std::string describe(const HotkeyEvent& e);

// The bindings the hook compares key events with; position in `modes` is the mode index.
struct HookBindings {
    std::vector<Binding> modes;
    Binding read;
};

// What the hook remembers between key events.
struct HookState {
    std::optional<std::uint64_t> held;
    std::set<std::uint32_t> pressed;
    ModifierFlags capture_mods;
    bool chord_spent = false;
};

struct HookVerdict {
    bool swallow = false;
    std::optional<HotkeyEvent> event;
};

// One physical key event through the machine. `capture_slot` is read once and cleared when a
// capture produces its result. Injected events never reach this function. The mode events
// carry `time_ms`, the key event's own time.
HookVerdict hook_step(HookState& state, const HookBindings& bindings, std::uint32_t vk, bool up,
                      std::atomic<std::uint8_t>& capture_slot, bool recording_active,
                      std::optional<std::uint32_t> time_ms = std::nullopt);

// The process-wide table, replaced as a whole.
class HotkeyTable {
  public:
    void replace(HookBindings bindings);
    HookBindings copy() const;

  private:
    mutable std::mutex mutex_;
    HookBindings bindings_;
};

HotkeyTable& hotkey_table();

// 0 = no capture; otherwise the capture's target (mode index + 1, or 100 for the read key).
// Set through `set_capture_slot`; the hook clears it itself when a capture ends.
extern std::atomic<std::uint8_t> capture_slot;
inline constexpr std::uint8_t kReadKeySlot = 100;
// True while a recording runs; the hook takes Escape only then.
extern std::atomic<bool> recording_active;

// Replaces the table with the modes' bindings (every mode, so positions stay mode indices) and the
// read binding. The caller holds the settings lock.
void install_hotkey_bindings(const std::vector<Binding>& mode_bindings, const Binding& read_key);
void install_hotkey_bindings(const Settings& settings);

// "Ctrl + Shift + X", "Alt + F1", "brak".
std::string format_hotkey_label(const Binding& b);

// The sending end of the hook channel; events sent while it is unset are dropped.
void set_hook_sender(chan::Sender<HotkeyEvent> sender);
void send_hotkey_event(HotkeyEvent event);

// The hook procedure: the process-wide state, the table and the sender. Injected events pass on
// unexamined. Returns true to swallow the event.
bool keyboard_hook_proc(std::uint32_t vk, bool up, bool injected,
                        std::optional<std::uint32_t> time_ms = std::nullopt);

// The combinations the platform must be ready to swallow now: every key binding, the read key
// with a main key, and Escape while recording.
std::vector<platform::KeyCombo> hotkey_grabs();

// Sets `recording_active` and lets the running hook take or leave Escape at once.
void set_recording_active(bool on);
// Sets `capture_slot` and lets the running hook take or leave the whole keyboard at once.
void set_capture_slot(std::uint8_t slot);

// Body of the "voice-keys" thread: runs the platform hook until it stops or fails. Failures are
// logged at target "qorv_voice::hotkey"; `notify` also gets a notice for the user (a binding
// without a key on this keyboard, one another program holds, a display that went away).
void keyboard_hook_thread(platform::KeyboardHook& hook,
                          std::function<void(const StatusNotice&)> notify = {},
                          std::function<void()> on_ready = {});

// Runs `f` once the hook has made its first grabs or has given up, at once when that has
// happened already: a new version says "up" to the one that handed over only after it. Any
// thread; `f` runs on the hook's thread or the caller's.
void when_hotkeys_settled(std::function<void()> f);
// That moment: keyboard_hook_thread marks it, and so does whoever cannot start that thread.
void mark_hotkeys_settled();

// Shut-down: stops the running hook and waits up to `wait` for its thread to leave it, so the
// thread never runs into the process's static teardown. Nothing happens when no hook runs.
void stop_keyboard_hook(std::chrono::milliseconds wait = std::chrono::seconds(1));

}  // namespace qorv
