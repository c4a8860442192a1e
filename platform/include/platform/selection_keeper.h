#pragma once
// What the user copied outlives the program. On X11 a selection (the CLIPBOARD, PRIMARY) is
// served by its owner, so whatever the program owns when it ends would be gone with it: the
// program copies every format it offers into a small keeper process, its own file started with
// an internal switch, which owns the selections from then on and serves them until another
// client takes them over. Where a clipboard manager runs, the toolkit hands the CLIPBOARD to it.
// On Windows the system keeps the clipboard's rendered data after its owner ends.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Selection { Clipboard, Primary };

// "CLIPBOARD" or "PRIMARY".
std::string_view selection_name(Selection which);

// The program started with this as its only argument is the keeper and nothing else.
inline constexpr std::string_view kSwitchKeepSelections = "--keep-selections";

// Whether a clipboard manager runs (an owner of the CLIPBOARD_MANAGER selection).
bool clipboard_manager_running();

enum class ManagerHandOver {
    NoManager,  // none runs
    Saved,      // it fetched the CLIPBOARD and said so
    Refused,    // it answered that it saved nothing
    NoAnswer,   // it did not answer within the limit
};

// Blocking, from any thread but one that must answer for the CLIPBOARD: asks a running clipboard
// manager to save the CLIPBOARD's content (SAVE_TARGETS), as the toolkit does when it ends, but
// waits at most `limit` for its answer, where the toolkit waits five seconds.
ManagerHandOver hand_clipboard_to_manager(std::chrono::milliseconds limit);

struct KeptSelections {
    std::vector<Selection> kept;        // owned by the keeper now (or kept by the system)
    std::vector<std::string> problems;  // why something was not kept, one text per selection
    std::int64_t keeper = 0;            // the keeper's process id, 0 when none was started
};

// Blocking, from any thread but one that must answer for the selections: reads every format of
// `which` from their owner (this process, whose UI thread keeps serving them meanwhile), starts
// the keeper with them and waits until it owns them, at most `limit` in all. A selection whose
// owner changed meanwhile (the user copied elsewhere) is left alone.
KeptSelections keep_selections(std::span<const Selection> which,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));

// The keeper's own run: the exit status when `args` (the whole command line) asks for it,
// nothing otherwise. Reads what to serve from descriptor 3.
std::optional<int> run_selection_keeper(std::span<const std::string> args);

}  // namespace platform
