// The chords on the platform's synthesized keys; nothing here is platform-specific.
#include "dictation/key_chord.h"

namespace qorv {
namespace {

constexpr std::uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkLWin = 0x5B;

// The platform layer, below the error values, gives its failure as text.
Status from_platform(std::optional<std::string> error) {
    if (error) return Error(std::move(*error));
    return ok_status();
}

}  // namespace

Status press_chord(platform::KeyInput& input, const KeyChord& chord) {
    if (!chord.shift) input.key_up(kVkShift);
    if (!chord.ctrl) input.key_up(kVkControl);
    input.key_up(kVkMenu);
    input.key_up(kVkLWin);
    if (chord.ctrl) {
        if (auto err = input.key_down(kVkControl)) return Error(*err);
    }
    if (chord.shift) {
        if (auto err = input.key_down(kVkShift)) return Error(*err);
    }
    if (auto err = input.key_down(chord.vk)) return Error(*err);
    if (auto err = input.key_up(chord.vk)) return Error(*err);
    if (chord.shift) {
        if (auto err = input.key_up(kVkShift)) return Error(*err);
    }
    if (chord.ctrl) {
        if (auto err = input.key_up(kVkControl)) return Error(*err);
    }
    // Sent is not pasted: a key taken by a grab of ours never reached the window.
    return from_platform(input.delivered());
}

Status press_chord(const KeyChord& chord) {
    platform::KeyInputResult in = platform::make_key_input();
    if (!in.input) return Error(in.error);
    return press_chord(*in.input, chord);
}

Status press_ctrl_key(platform::KeyInput& input, std::uint32_t vk) {
    return press_chord(input, KeyChord{vk, true, false});
}

Status press_ctrl_key(std::uint32_t vk) { return press_chord(KeyChord{vk, true, false}); }

}  // namespace qorv
