// needs:
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/hotkey.h"

using namespace qorv;

namespace {

// The modifier codes name one side of the keyboard, while kVkControl is the code for Ctrl without
// a side. A press may arrive as either, so the cases feed both and expect them to count as one
// held Ctrl.
constexpr std::uint32_t kCtrl = 0xA2, kRCtrl = 0xA3, kVkControl = 0x11, kShift = 0xA0, kAlt = 0xA4,
                        kSpace = 0x20, kEsc = 0x1B;

// Builds a binding with every modifier off unless asked for, in the order Ctrl, Shift, Alt, Win. A
// key code of 0 means the chord consists of modifiers alone: key(0, true, false, true) is Ctrl +
// Alt.
Binding key(std::uint32_t k, bool ctrl = false, bool shift = false, bool alt = false,
            bool win = false) {
    return make_binding(k, ctrl, shift, alt, win);
}
const Binding kCtrlSpace = key(kSpace, true);
const Binding kCtrlShift = key(0, true, true);

// One key event and what the hook must do with it: swallow or pass, and the event sent ("" none).
struct Step {
    // The test compares this only with 'u'; any other character is played as a press.
    char dir;  // 'd' down, 'u' up
    std::uint32_t vk;
    bool swallow;
    // Compared with the text from describe(), so the mode index, the capture slot and the captured
    // chord are checked along with the kind of event.
    std::string event;
};

struct Case {
    std::string name;
    // The position in this list is the number in ModeKeyDown and ModeKeyUp, so reordering the
    // bindings of a case changes its expected events.
    std::vector<Binding> modes;
    Binding read;
    // The capture slot before the first step. 0 means no capture is armed; another number arms one
    // and comes back in the Captured or CaptureCancelled event.
    std::uint8_t capture;
    // Stays the same for all steps of a case. It decides whether Escape is swallowed and reported
    // or simply passes.
    bool recording;
    std::vector<Step> steps;
    // The slot once all steps have run. A finished or cancelled capture leaves 0, while a lone
    // modifier pressed and released is no binding and leaves the slot armed.
    std::uint8_t capture_after;
};

// Modifiers must match exactly. A modifier-only read key fires on a release, judged by what was
// held just before it: with Ctrl, Shift and Alt down, letting Alt go first leaves Ctrl + Shift, so
// the next release fires; letting Ctrl go first leaves Shift + Alt and nothing fires. A letter
// typed in between also spoils it. A modifier-only mode instead starts on the press that completes
// it and ends on the first release. While a mode is held, its key's repeats are swallowed without
// another event.
const std::vector<Case> kCases = {
    {"ctrl_space_press_hold_release",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kSpace, true, "ModeKeyDown(0)"},
      {'d', kSpace, true, ""},
      {'d', kSpace, true, ""},
      {'u', kSpace, true, "ModeKeyUp(0)"},
      {'u', kCtrl, false, ""}},
     0},
    {"ctrl_released_before_space",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kSpace, true, "ModeKeyDown(0)"},
      {'u', kCtrl, false, ""},
      {'u', kSpace, true, "ModeKeyUp(0)"}},
     0},
    {"extra_modifier_stops_match",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kShift, false, ""},
      {'d', kSpace, false, ""},
      {'u', kSpace, false, ""},
      {'u', kShift, false, ""},
      {'u', kCtrl, false, ""}},
     0},
    {"generic_and_left_ctrl_count_once",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kVkControl, false, ""},
      {'d', kCtrl, false, ""},
      {'d', kSpace, true, "ModeKeyDown(0)"},
      {'u', kSpace, true, "ModeKeyUp(0)"}},
     0},
    {"right_ctrl_is_ctrl",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kRCtrl, false, ""}, {'d', kSpace, true, "ModeKeyDown(0)"}},
     0},
    {"read_ctrl_shift_fires_on_first_release",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kShift, false, ""},
      {'u', kShift, false, "ReadKey"},
      {'u', kCtrl, false, ""}},
     0},
    {"read_ctrl_shift_with_letter_does_not_fire",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kShift, false, ""},
      {'d', 'A', false, ""},
      {'u', 'A', false, ""},
      {'u', kShift, false, ""},
      {'u', kCtrl, false, ""}},
     0},
    {"read_with_alt_ctrl_released_first",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kShift, false, ""},
      {'d', kAlt, false, ""},
      {'u', kCtrl, false, ""},
      {'u', kShift, false, ""},
      {'u', kAlt, false, ""}},
     0},
    {"read_with_alt_alt_released_first",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kShift, false, ""},
      {'d', kAlt, false, ""},
      {'u', kAlt, false, ""},
      {'u', kCtrl, false, "ReadKey"},
      {'u', kShift, false, ""}},
     0},
    {"read_key_with_main_key_no_repeat",
     {kCtrlSpace},
     key('R', true, true),
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kShift, false, ""},
      {'d', 'R', true, "ReadKey"},
      {'d', 'R', false, ""},
      {'u', 'R', false, ""}},
     0},
    {"modifier_only_mode_ctrl_alt",
     {kCtrlSpace, key(0, true, false, true)},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kAlt, false, "ModeKeyDown(1)"},
      {'u', kAlt, false, "ModeKeyUp(1)"},
      {'u', kCtrl, false, ""}},
     0},
    {"modifier_only_mode_ends_on_either_release",
     {key(0, true, false, true)},
     kCtrlShift,
     0,
     false,
     {{'d', kAlt, false, ""},
      {'d', kCtrl, false, "ModeKeyDown(0)"},
      {'u', kCtrl, false, "ModeKeyUp(0)"},
      {'u', kAlt, false, ""}},
     0},
    {"mode_ctrl_alone_never_fires",
     {key(0, true)},
     Binding{},
     0,
     false,
     {{'d', kCtrl, false, ""}, {'u', kCtrl, false, ""}},
     0},
    {"held_mode_blocks_other_bindings",
     {kCtrlSpace, key('X', true)},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', kSpace, true, "ModeKeyDown(0)"},
      {'d', 'X', false, ""},
      {'u', 'X', false, ""},
      {'u', kSpace, true, "ModeKeyUp(0)"}},
     0},
    {"second_mode_by_index",
     {kCtrlSpace, key('X', true)},
     kCtrlShift,
     0,
     false,
     {{'d', kCtrl, false, ""},
      {'d', 'X', true, "ModeKeyDown(1)"},
      {'u', 'X', true, "ModeKeyUp(1)"}},
     0},
    {"escape_idle_passes",
     {kCtrlSpace},
     kCtrlShift,
     0,
     false,
     {{'d', kEsc, false, ""}, {'u', kEsc, false, ""}},
     0},
    {"escape_while_recording_swallowed_and_repeats",
     {kCtrlSpace},
     kCtrlShift,
     0,
     true,
     {{'d', kEsc, true, "Escape"}, {'d', kEsc, true, "Escape"}, {'u', kEsc, false, ""}},
     0},
    {"capture_ctrl_alt_k",
     {kCtrlSpace},
     kCtrlShift,
     3,
     false,
     {{'d', kCtrl, true, ""},
      {'d', kAlt, true, ""},
      {'d', 'K', true, "Captured(3, Ctrl + Alt + K)"},
      {'u', 'K', false, ""},
      {'u', kAlt, false, ""},
      {'u', kCtrl, false, ""}},
     0},
    {"capture_modifier_only_on_last_release",
     {kCtrlSpace},
     kCtrlShift,
     3,
     false,
     {{'d', kCtrl, true, ""},
      {'d', kShift, true, ""},
      {'u', kShift, true, ""},
      {'u', kCtrl, true, "Captured(3, Ctrl + Shift)"}},
     0},
    {"capture_single_modifier_stays_armed",
     {kCtrlSpace},
     kCtrlShift,
     3,
     false,
     {{'d', kCtrl, true, ""}, {'u', kCtrl, true, ""}},
     3},
    {"capture_escape_cancels",
     {kCtrlSpace},
     kCtrlShift,
     3,
     false,
     {{'d', kEsc, true, "CaptureCancelled(3)"}, {'u', kEsc, false, ""}},
     0},
    {"capture_shift_escape_is_a_binding",
     {kCtrlSpace},
     kCtrlShift,
     3,
     false,
     {{'d', kShift, true, ""}, {'d', kEsc, true, "Captured(3, Shift + Esc)"}},
     0},
    {"capture_bound_key_is_not_matched",
     {kCtrlSpace},
     kCtrlShift,
     1,
     true,
     {{'d', kCtrl, true, ""}, {'d', kSpace, true, "Captured(1, Ctrl + Space)"}},
     0},
};

TEST(HotkeyMachine, KeySequences) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case but shared by its steps, since the held keys and the active mode
        // carry over from one event to the next. One wrong step can therefore make later steps
        // fail too.
        HookState state;
        HookBindings b{c.modes, c.read};
        // hook_step clears the slot itself when a capture ends, so it gets a variable of this test
        // that can be read back afterwards, not the program's shared one.
        std::atomic<std::uint8_t> slot{c.capture};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            HookVerdict v = hook_step(state, b, s.vk, s.dir == 'u', slot, c.recording);
            // EXPECT lets the remaining steps run after a mismatch, which shows how far the
            // sequence goes wrong.
            EXPECT_EQ(v.swallow, s.swallow);
            EXPECT_EQ(v.event ? describe(*v.event) : "", s.event);
        }
        EXPECT_EQ(slot.load(), c.capture_after);
    }
}

// The bindings may be replaced while a mode's key is down. The mode must still get its ModeKeyUp,
// or whoever received the ModeKeyDown would wait for an end that never comes.
TEST(HotkeyMachine, ReplacedTableReleasesVanishedModeOnModifierUp) {
    HookState state;
    std::atomic<std::uint8_t> slot{0};
    HookBindings two{{kCtrlSpace, key('X', true)}, kCtrlShift};
    hook_step(state, two, kCtrl, false, slot, false);
    ASSERT_EQ(describe(*hook_step(state, two, 'X', false, slot, false).event), "ModeKeyDown(1)");
    // Ctrl + Space keeps index 0, but index 1 now has no entry although that mode is still held.
    HookBindings one{{kCtrlSpace}, kCtrlShift};
    // The new table no longer says that X belongs to the held mode, so its release ends nothing
    // yet.
    EXPECT_FALSE(hook_step(state, one, 'X', true, slot, false).event);
    HookVerdict v = hook_step(state, one, kCtrl, true, slot, false);
    ASSERT_TRUE(v.event);
    // The index is the one sent with the press, even though the table now holds a single mode.
    EXPECT_EQ(describe(*v.event), "ModeKeyUp(1)");
    // The Ctrl release ends the mode but still passes, so other programs do not see Ctrl stuck
    // down.
    EXPECT_FALSE(v.swallow);
}

// The mode events carry the key event's own time, which the controller judges a tap by; the
// other keys of the chord and events without a time carry none.
TEST(HotkeyMachine, ModeEventsCarryTheKeysOwnTimes) {
    struct Row {
        const char* name;
        Binding mode;
        // The key whose press completes the chord after Ctrl. For the modifier-only binding that
        // is Shift, which is a modifier itself.
        std::uint32_t main_key;
    } rows[] = {{"key binding", kCtrlSpace, kSpace}, {"modifier-only binding", kCtrlShift, kShift}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HookState state;
        // The read binding has neither key nor modifiers, so it cannot compete with the mode, not
        // even with Ctrl + Shift.
        HookBindings b{{r.mode}, key(0)};
        std::atomic<std::uint8_t> slot{0};
        hook_step(state, b, kCtrl, false, slot, false, 1000u);
        HookVerdict down = hook_step(state, b, r.main_key, false, slot, false, 1040u);
        ASSERT_TRUE(down.event);
        // Compares the whole event because describe() prints only the index. The time must be
        // 1040, from the key that completed the chord, not 1000 from Ctrl.
        EXPECT_EQ(*down.event, HotkeyEvent(hotkey_event::ModeKeyDown{0, 1040u}));
        HookVerdict up = hook_step(state, b, r.main_key, true, slot, false, 1130u);
        ASSERT_TRUE(up.event);
        EXPECT_EQ(*up.event, HotkeyEvent(hotkey_event::ModeKeyUp{0, 1130u}));
        // Lets Ctrl go so that the second round starts with no key held in the same state.
        hook_step(state, b, kCtrl, true, slot, false, 1200u);
        // Without a time from the platform.
        hook_step(state, b, kCtrl, false, slot, false);
        down = hook_step(state, b, r.main_key, false, slot, false);
        ASSERT_TRUE(down.event);
        // The state has already seen timed events, so this also shows that an earlier time such as
        // 1040 is not reused.
        EXPECT_EQ(*down.event, HotkeyEvent(hotkey_event::ModeKeyDown{0, std::nullopt}));
    }
}

// Unlike hook_step, keyboard_hook_proc works on the installed bindings and the installed sender.
// Its arguments are the key code, whether it is a release, and whether the key was injected.
TEST(HotkeyProc, InjectedKeysAreNeverMatchedAndNotTracked) {
    auto [tx, rx] = chan::unbounded<HotkeyEvent>();
    set_hook_sender(tx);
    install_hotkey_bindings({kCtrlSpace}, kCtrlShift);
    // Injected Ctrl does not count as held: the physical Space alone matches nothing.
    EXPECT_FALSE(keyboard_hook_proc(kCtrl, false, true));
    EXPECT_FALSE(keyboard_hook_proc(kSpace, false, false));
    EXPECT_FALSE(keyboard_hook_proc(kSpace, true, false));
    EXPECT_FALSE(keyboard_hook_proc(kCtrl, true, true));
    // A physical chord still works and reaches the channel.
    EXPECT_FALSE(keyboard_hook_proc(kCtrl, false, false));
    EXPECT_TRUE(keyboard_hook_proc(kSpace, false, false));
    // An injected Space during the held chord passes, where a physical repeat would be swallowed.
    EXPECT_TRUE(keyboard_hook_proc(kSpace, false, true) == false);
    EXPECT_TRUE(keyboard_hook_proc(kSpace, true, false));
    EXPECT_FALSE(keyboard_hook_proc(kCtrl, true, false));
    std::vector<std::string> got;
    while (auto e = rx.try_recv()) got.push_back(describe(*e));
    // Exactly one pair: the injected Space in the middle neither started a second press nor ended
    // the first.
    EXPECT_EQ(got, (std::vector<std::string>{"ModeKeyDown(0)", "ModeKeyUp(0)"}));
    // The sender outlives the test, so it is reset to keep later tests from sending into this
    // channel.
    set_hook_sender({});
}

// A grab needs a main key, so the Ctrl + Alt mode gets none: three modes and the read key give 3
// grabs, not 4. The order is modes by index, then the read key, then Escape while recording.
TEST(HotkeyProc, GrabsFollowTableAndRecording) {
    install_hotkey_bindings({kCtrlSpace, key(0, true, false, true), key('X', true, true)},
                            key('R', false, false, true));
    auto grabs = hotkey_grabs();
    // The size is asserted because the lines below index into the list.
    ASSERT_EQ(grabs.size(), 3u);
    EXPECT_EQ(grabs[0].vk, kSpace);
    EXPECT_TRUE(grabs[0].ctrl);
    EXPECT_EQ(grabs[1].vk, std::uint32_t('X'));
    EXPECT_EQ(grabs[2].vk, std::uint32_t('R'));
    EXPECT_TRUE(grabs[2].alt);
    set_recording_active(true);
    grabs = hotkey_grabs();
    ASSERT_EQ(grabs.size(), 4u);
    EXPECT_EQ(grabs[3].vk, kEsc);
    // Escape ends a recording whatever modifiers are down, so its grab is not tied to one modifier
    // set.
    EXPECT_TRUE(grabs[3].any_modifiers);
    // The recording flag is shared by the whole program and would otherwise leak into later tests.
    set_recording_active(false);
}

TEST(HotkeyLabel, Names) {
    struct Row {
        const char* name;
        Binding b;
        const char* label;
    };
    // Modifiers are listed as Ctrl, Shift, Alt, Win whatever else the binding holds, with the key
    // last. Function and number pad keys are counted from the first of their range: 112 is F1, so
    // 135 is 23 further on, F24; 96 is Num 0, so 105 is Num 9. A code without a name, such as 7,
    // gets a fallback text, and an empty binding has a text of its own.
    const Row rows[] = {
        {"ctrl_shift_x", key(88, true, true), "Ctrl + Shift + X"},
        {"alt_f1", key(112, false, false, true), "Alt + F1"},
        {"win_oem", key(0xBA, false, false, false, true), "Win + ;"},
        {"num0", key(96), "Num 0"},
        {"num9", key(105), "Num 9"},
        {"empty", Binding{}, "brak"},
        {"ctrl_space", kCtrlSpace, "Ctrl + Space"},
        {"modifiers_only", key(0, true, true, true, true), "Ctrl + Shift + Alt + Win"},
        {"f24", key(135), "F24"},
        {"digit", key('7'), "7"},
        {"low_code", key(7), "nieznany klawisz"},
        {"escape", key(0x1B), "Esc"},
        {"shift_escape", key(0x1B, false, true), "Shift + Esc"},
        {"backslash", key(0xDC, true), "Ctrl + \\"},
        {"less", key(0xE2), "<"},
        {"num_minus", key(0x6D), "Num -"},
        {"menu", key(0x5D), "Menu"},
        {"mute", key(0xAD), "Wycisz"},
        {"arrows", key(37, true), "Ctrl + ←"},
        {"down", key(40), "↓"},
        {"page_down", key(34), "Page Down"},
        {"backtick", key(192), "`"},
        {"scroll_lock", key(145), "Scroll Lock"},
        {"caps", key(20), "Caps Lock"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(format_hotkey_label(r.b), r.label);
    }
}

}  // namespace
