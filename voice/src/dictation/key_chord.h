#pragma once
// The chords that paste, copy and undo, typed through the platform's synthesized keys. Kept apart
// from the clipboard work so the Windows layer's tests can type them for real.
#include <cstdint>
#include <optional>
#include <string>

#include "error.h"
#include "platform/keyboard.h"

namespace qorv {

inline constexpr std::uint32_t kVkV = 0x56, kVkC = 0x43, kVkZ = 0x5A;

// A synthesized chord: the key (a virtual-key code) and the modifiers held around it.
struct KeyChord {
    std::uint32_t vk = 0;
    bool ctrl = false;
    bool shift = false;
    bool operator==(const KeyChord&) const = default;
};

inline constexpr KeyChord kCtrlV{0x56, true, false};
inline constexpr KeyChord kCtrlShiftV{0x56, true, true};
inline constexpr KeyChord kShiftInsert{0x2D, false, true};

// Releases the held hotkey modifiers that are not part of the chord (Shift, Ctrl, Alt, the left
// Windows key), then the chord. The error of the first key operation that failed, or of keys
// that were sent but did not reach the focused window (KeyInput::delivered).
Status press_chord(platform::KeyInput& input, const KeyChord& chord);
// The same on a keyboard-input object made for this one chord.
Status press_chord(const KeyChord& chord);
// Ctrl+key.
Status press_ctrl_key(platform::KeyInput& input, std::uint32_t vk);
Status press_ctrl_key(std::uint32_t vk);

}  // namespace qorv
