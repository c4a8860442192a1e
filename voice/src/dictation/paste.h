#pragma once
// Text into the focused window and the selection out of it, through the clipboard and
// synthesized chords: Ctrl+V and Ctrl+C, or in a terminal its own paste chord and its PRIMARY
// selection (no key at all for the copy). The user's selections are saved with every format and
// put back.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dictation/clipboard.h"
#include "dictation/key_chord.h"
#include "dictation/status_notice.h"
#include "dictation/terminals.h"

namespace qorv {

struct PasteTiming {
    std::chrono::milliseconds before_keys{30};
    std::chrono::milliseconds restore_after{400};
    std::chrono::milliseconds poll_every{40};
    std::chrono::milliseconds copy_timeout{400};
    // How long a paste waits for the one before it to finish restoring.
    std::chrono::milliseconds queue_timeout{3000};
    // How long past `restore_after` our text stays while the window has not fetched it yet
    // (with `restore_after`, less than `queue_timeout`: the next paste still gets its turn).
    std::chrono::milliseconds fetch_limit{2000};
};

struct PasteEnv {
    std::shared_ptr<Clipboard> clipboard;
    // The PRIMARY selection: a terminal's selection is there, and the xterm family pastes it.
    // Without it such a terminal gets no paste and no copy.
    std::shared_ptr<Clipboard> primary;
    // Synthesized chord; defaults to `press_chord` on the platform's keyboard input.
    std::function<std::optional<std::string>(const KeyChord& chord)> press_chord;
    // The focused window's kind, read as a paste or a copy starts; defaults to the platform's.
    std::function<WindowKind()> window_kind;
    // Told when the user's clipboard could not be read, so it cannot come back.
    std::function<void(const StatusNotice&)> notify;
    PasteTiming timing;
};

struct PasteOutcome {
    // Set when the text could not be set or the keys not sent: nothing was pasted then.
    std::optional<std::string> error;
    // Ctrl+Z may take the paste back; never in a terminal, where it suspends the running job.
    bool undoable = true;
    PasteOutcome() = default;
    PasteOutcome(std::optional<std::string> e) : error(std::move(e)) {}  // an ordinary window's
};

// Pastes `text` into the focused window: the clipboard set (and PRIMARY for a terminal that
// pastes it), the window's paste chord, and 400 ms later, on a worker, each selection we set back
// to what it held while it still holds our text; a window that has not fetched the text by then
// gets up to `fetch_limit` more. One paste at a time.
PasteOutcome paste_text(const PasteEnv& env, const std::string& text);

struct CopyResult {
    std::optional<std::string> text;
    std::string error;  // "nothing selected" or the key error
};

// The text selected in the focused window: by Ctrl+C, with the clipboard restored on every path;
// in a terminal, where Ctrl+C would interrupt the running job, the PRIMARY selection as it is.
CopyResult copy_selection(const PasteEnv& env);

// The marker put on the clipboard before Ctrl+C: U+200B, "qorv-voice-" and the process id.
std::string selection_marker();

// The quit, in this order. From stop_pastes on no paste or selection copy starts, and a restore
// that is due is not run by its worker any more.
void stop_pastes();
// Waits, at most `limit`, for a restore worker that is putting a selection back right now (the
// thread that serves the clipboard must keep serving meanwhile); false when it did not finish.
bool wait_for_running_restore(std::chrono::milliseconds limit);
// On the thread that serves the clipboard: puts back at once what a paste or a copy in progress
// left on the selections (our text, the marker), so the user's content is there again.
void finish_restores();

}  // namespace qorv
