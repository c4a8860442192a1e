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
#include "error.h"
#include "dictation/terminals.h"

namespace qorv {

struct PasteTiming {
    std::chrono::milliseconds before_keys{30};
    // The least time our text stays after the keys, once the window has asked for it.
    std::chrono::milliseconds restore_after{400};
    std::chrono::milliseconds poll_every{40};
    std::chrono::milliseconds copy_timeout{400};
    // How long another program that owns a selection may take to give its content: one that
    // takes longer is taken for hung, and the paste goes on without saving what it holds.
    std::chrono::milliseconds save_limit{1000};
    // How long after the keys the window may take to ask for the text (a busy machine, a slow
    // application): a paste it never asked for did not happen, and the user's clipboard is back.
    std::chrono::milliseconds fetch_limit{6000};
    // How long the keys wait for the user's hand: a hotkey of ours still held down (the press
    // that ended the dictation in the toggle mode) takes every key until it comes up. What a
    // user could plausibly hold; the dictation is heard by then and waits for nothing else.
    std::chrono::milliseconds release_limit{10000};
    // How long a paste waits for the one before it to finish: longer than a whole paste, the
    // wait for the user's hand included.
    std::chrono::milliseconds queue_timeout{25000};
};

struct PasteEnv {
    std::shared_ptr<Clipboard> clipboard;
    // The PRIMARY selection: a terminal's selection is there, and the xterm family pastes it.
    // Without it such a terminal gets no paste and no copy.
    std::shared_ptr<Clipboard> primary;
    // Synthesized chord; defaults to `press_chord` on the platform's keyboard input.
    std::function<Status(const KeyChord& chord)> press_chord;
    // The focused window's kind, read as a paste or a copy starts; defaults to the platform's.
    std::function<WindowKind()> window_kind;
    // The client of the window the keys go to, read just before them (0: cannot be told, and
    // any program's fetch counts); defaults to `platform::focused_client`.
    std::function<std::uint64_t()> focused_client;
    // Waits at most the given time until no hotkey of ours holds the keyboard; true once none
    // does. Defaults to `platform::wait_keyboard_free`.
    std::function<bool(std::chrono::milliseconds)> keyboard_free;
    // Told when the keys wait for a hotkey still held down, with what the pill shows meanwhile.
    std::function<void(const std::string& shown)> waiting;
    // Told when the user's clipboard could not be read, so it cannot come back.
    std::function<void(const StatusNotice&)> notify;
    PasteTiming timing;
};

struct PasteOutcome {
    // Set when nothing was pasted: the text could not be set, the keys not sent, or the window
    // never asked for the text.
    std::optional<Error> error;
    // Ctrl+Z may take the paste back; never in a terminal, where it suspends the running job.
    bool undoable = true;
    // A notice was shown meanwhile (the clipboard did not answer), which the result must leave
    // readable.
    bool told = false;
    // The program began to quit during the paste, which gave up: the quit puts back the user's
    // selections.
    bool quit = false;
    PasteOutcome() = default;
    PasteOutcome(Error e) : error(std::move(e)) {}
};

// What the pill shows while the paste waits for a hotkey still held down to come up.
inline constexpr const char* kWaitingForRelease = "Wkleję, gdy puścisz klawisz";

// Pastes `text` into the focused window: the user's selections saved (each owner given
// `save_limit`; a copy the user makes meanwhile is saved instead), the clipboard set (and
// PRIMARY for a terminal that pastes it), a hotkey still held down waited for (at most
// `release_limit`, told through `waiting`), the window's paste chord, and the request for the
// text of the client of the window the keys went to waited for, at most `fetch_limit`; another
// program's fetch (a clipboard manager's) neither counts nor ends the wait. Asked for, it is a
// paste, and at least `restore_after` later, on a worker, each selection we set goes back to
// what it held while it still holds our text; never asked for, it is an error and the
// selections go back at once. A quit ends every wait at once. One paste at a time.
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

// The quit, in this order. From stop_pastes on no paste or selection copy starts, a paste that
// waits (for the user's hand, for the window's request) gives up at once, and a restore that is
// due is not run by its worker any more.
void stop_pastes();
// Waits, at most `limit`, for a restore worker that is putting a selection back right now (the
// thread that serves the clipboard must keep serving meanwhile); false when it did not finish.
bool wait_for_running_restore(std::chrono::milliseconds limit);
// On the thread that serves the clipboard: puts back at once what a paste or a copy in progress
// left on the selections (our text, the marker), so the user's content is there again.
void finish_restores();

}  // namespace qorv
