/*
 * Handles one press of the read key through callbacks, each of which may be left empty.
 */
#include "reader/read_selection.h"

namespace qorv {

void read_selection_thread(const ReadSelectionDeps& d) {
    if (d.speaking && d.speaking()) {
        if (d.stop_reading) d.stop_reading();
        const bool interrupt = d.interrupt && d.interrupt();
        if (!interrupt) {
            if (d.hide_pill) d.hide_pill();
            return;
        }
        // Copied only after the old reading is stopped; without text the pill is hidden, as no new
        // reading follows.
        CopyResult r = d.copy_selection ? d.copy_selection() : CopyResult{};
        if (r.text) {
            if (d.speak) d.speak(*r.text);
        } else if (d.hide_pill) {
            d.hide_pill();
        }
        return;
    }
    CopyResult r = d.copy_selection ? d.copy_selection() : CopyResult{};
    if (r.text && d.speak) d.speak(*r.text);
}

}  // namespace qorv
