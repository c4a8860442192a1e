#pragma once
// The read key's worker: reads the selection aloud, or stops (or restarts) a reading in progress.
#include <functional>
#include <optional>
#include <string>

#include "dictation/paste.h"

namespace qorv {

struct ReadSelectionDeps {
    std::function<bool()> speaking;
    std::function<void()> stop_reading;
    // Settings.reader.interrupt, read under the settings lock.
    std::function<bool()> interrupt;
    std::function<CopyResult()> copy_selection;
    // Reads the text aloud on this thread until it is generated or the reading is stopped.
    std::function<void(const std::string& text)> speak;
    std::function<void()> hide_pill;
};

// Body of the read-selection worker (unnamed, detached; one per read key press).
void read_selection_thread(const ReadSelectionDeps& d);

}  // namespace qorv
