// needs:
#include <gtest/gtest.h>

#include "reader/read_selection.h"

using namespace qorv;

// A row gives the answers of three dependencies and the calls that must follow, in order. The
// whole log is compared, so a call too many fails as well as a missing one. `speaking` and
// `interrupt` are not logged, so how often they are asked is left open.
TEST(ReadSelection, Cases) {
    struct Row {
        const char* name;
        bool speaking, interrupt;
        std::optional<std::string> selection;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"reading_without_interrupt_only_stops", true, false, "nowy", {"stop", "hide"}},
        {"reading_with_interrupt_reads_the_new_text",
         true,
         true,
         "nowy",
         {"stop", "copy", "speak(nowy)"}},
        {"reading_with_interrupt_and_nothing_selected_hides",
         true,
         true,
         std::nullopt,
         {"stop", "copy", "hide"}},
        {"idle_reads_the_selection", false, false, "tekst", {"copy", "speak(tekst)"}},
        {"idle_with_nothing_selected_shows_nothing", false, true, std::nullopt, {"copy"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> log;
        ReadSelectionDeps d;
        d.speaking = [&] { return r.speaking; };
        d.stop_reading = [&] { log.push_back("stop"); };
        d.interrupt = [&] { return r.interrupt; };
        // Logged before the result is known, which is why "copy" also stands in the rows with
        // nothing selected.
        d.copy_selection = [&] {
            log.push_back("copy");
            return r.selection ? CopyResult{r.selection, {}}
                               : CopyResult{std::nullopt, "nothing selected"};
        };
        d.speak = [&](const std::string& t) { log.push_back("speak(" + t + ")"); };
        d.hide_pill = [&] { log.push_back("hide"); };
        // The log is compared as soon as this returns, so the calls must be finished by then.
        read_selection_thread(d);
        EXPECT_EQ(log, r.log);
    }
}
