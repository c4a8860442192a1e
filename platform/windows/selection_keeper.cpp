// Windows keeps the clipboard itself: the toolkit renders every format it delayed into the
// clipboard when its owner ends, so the data outlives the program with no keeper process, and
// there is no PRIMARY selection nor a clipboard manager protocol.
#include "platform/selection_keeper.h"

namespace platform {

std::string_view selection_name(Selection which) {
    return which == Selection::Clipboard ? "CLIPBOARD" : "PRIMARY";
}

bool clipboard_manager_running() { return false; }

ManagerHandOver hand_clipboard_to_manager(std::chrono::milliseconds) {
    return ManagerHandOver::NoManager;
}

KeptSelections keep_selections(std::span<const Selection> which, std::chrono::milliseconds) {
    KeptSelections out;
    for (Selection s : which) {
        if (s == Selection::Clipboard)
            out.kept.push_back(s);
        else
            out.problems.push_back("PRIMARY: Windows has no such selection");
    }
    return out;
}

std::optional<int> run_selection_keeper(std::span<const std::string>) { return std::nullopt; }

}  // namespace platform
