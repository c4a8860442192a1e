#pragma once
// Text into the focused window and the selection out of it, through the clipboard and
// synthesized Ctrl+key chords. The user's clipboard is saved with every format and put back.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dictation/clipboard.h"
#include "platform/keyboard.h"
#include "dictation/status_notice.h"

namespace qorv {

inline constexpr std::uint32_t kVkV = 0x56, kVkC = 0x43, kVkZ = 0x5A;

// Releases Shift, Alt and the left Windows key (held hotkey modifiers), then Ctrl+key. The error
// of the first key operation that failed.
std::optional<std::string> press_ctrl_key(platform::KeyInput& input, std::uint32_t vk);
// The same on a keyboard-input object made for this one chord.
std::optional<std::string> press_ctrl_key(std::uint32_t vk);

struct PasteTiming {
    std::chrono::milliseconds before_keys{30};
    std::chrono::milliseconds restore_after{400};
    std::chrono::milliseconds poll_every{40};
    std::chrono::milliseconds copy_timeout{400};
    // How long a paste waits for the one before it to finish restoring.
    std::chrono::milliseconds queue_timeout{3000};
};

struct PasteEnv {
    std::shared_ptr<Clipboard> clipboard;
    // Synthesized Ctrl+key; defaults to `press_ctrl_key` on the platform's keyboard input.
    std::function<std::optional<std::string>(std::uint32_t vk)> press_ctrl_key;
    // Told when the user's clipboard could not be read, so it cannot come back.
    std::function<void(const StatusNotice&)> notify;
    PasteTiming timing;
};

// Pastes `text` into the focused window: clipboard set, Ctrl+V, and 400 ms later, on a worker,
// the previous clipboard back while it still holds our text. One paste at a time. The error when
// the text could not be set or the keys not sent (nothing was pasted then).
std::optional<std::string> paste_text(const PasteEnv& env, const std::string& text);

struct CopyResult {
    std::optional<std::string> text;
    std::string error;  // "nothing selected" or the key error
};

// The text selected in the focused window, by Ctrl+C; the clipboard is restored on every path.
CopyResult copy_selection(const PasteEnv& env);

// The marker put on the clipboard before Ctrl+C: U+200B, "qorv-voice-" and the process id.
std::string selection_marker();

}  // namespace qorv
