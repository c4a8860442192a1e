#pragma once
// What the history page shows of the history, without any UI type: the rows (filtered,
// grouped by local day, with the dictionary's changes highlighted) and the pairs a correction
// proposes. The dashboard's figures are in dashboard.h, its grid in activity_grid.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/calendar.h"
#include "records/history.h"
#include "records/settings.h"

namespace qorv {

// The word comparisons build a table of (words + 1) squared counts; above this many cells a
// text is treated as too long to compare, so user text never makes an unbounded table.
inline constexpr std::size_t kMaxCompareCells = 1u << 20;
inline constexpr std::size_t kMaxHistoryRows = 100000;

struct HistoryRow {
    std::string day_label;
    std::string raw;
    std::string heard;
    std::string meta;
    std::string mode_label;
    std::string diff;  // styled text (HTML subset), built from escaped words; empty for none
    std::string text;
    std::string time;
    std::uint64_t fixes = 0;
    int mode_tone = 0;
    bool ai = false;
    bool has_recording = false;
    bool has_diff = false;
    // The row has fixes and no model step, and its diff (heard, diff, has_diff) is still to be
    // worked out: fill_row_diff does it when the row is shown.
    bool diff_pending = false;

    bool operator==(const HistoryRow&) const = default;
};

// The colour of the changed words of a diff in the dark or the light theme.
std::string diff_colour(bool dark);
// Works out a pending diff of `row` (nothing when none is pending).
void fill_row_diff(HistoryRow& row, std::string_view colour);

// Identifies an entry again after the history changed under a shown row.
struct EntryKey {
    std::uint64_t at = 0;
    std::string raw;
    bool operator==(const EntryKey&) const = default;
};
EntryKey entry_key(const Entry& e);
// The index of the entry `key` names: `hint` when it still holds it, else a search; none when
// the entry is gone.
std::optional<std::size_t> find_entry(const std::vector<Entry>& history, std::size_t hint,
                                      const EntryKey& key);

// "HH:MM" today, else "dd.mm HH:MM".
std::string entry_time(std::int64_t at, std::int64_t now);
// "DZIŚ", "WCZORAJ" or e.g. "PONIEDZIAŁEK, 5 STYCZNIA".
std::string day_heading(LocalDate d, LocalDate today);

// The row of one entry as the recent list shows it.
HistoryRow build_history_row(const Entry& e, std::int64_t now,
                             const std::filesystem::path& recordings);

// A word of a correction or a diff: the characters that are not letters or digits trimmed off
// both ends.
std::string trim_word(std::string_view word);
// Maximal runs of non-white-space.
std::vector<std::string_view> split_words(std::string_view text);

struct WordDiff {
    std::string heard;   // removed recognised words, ", "-joined
    std::string styled;  // the final text with changed words highlighted
    bool ok = false;     // false when the texts were too long to compare
};
WordDiff word_diff(std::string_view raw, std::string_view text, std::string_view colour);

// The escapes of the styled text: & < > " become entities.
std::string escape_styled(std::string_view s);

// Short replaced runs (1 to 4 words each side) of a correction, in text order. Empty when the
// texts are too long to compare.
std::vector<Pair> propose_pairs(std::string_view old_text, std::string_view new_text);
// „a” na „b”, „c” na „d”
std::string suggestion_list(const std::vector<Pair>& pairs);
std::string suggestion_banner(const std::string& list);

// Whether the page's rows come with their diffs, or leave them pending for the rows shown.
enum class RowDiffs { Built, Pending };

struct HistoryPageData {
    std::vector<HistoryRow> rows;
    std::string diff_colour;           // of the pending diffs
    std::vector<std::size_t> visible;  // history index of each row
    std::vector<EntryKey> keys;        // the entry of each row
    std::vector<HistoryRow> recent;
    std::vector<EntryKey> recent_keys;
    std::vector<std::string> mode_options;
    std::size_t total = 0;
    bool stopped = false;  // `superseded` said so: the rest is missing, the page is not to be shown
};

// `search` is taken as typed (lower-cased here); `mode` 0 = every mode. `superseded`, asked
// every few entries while the history is walked, stops the build once a newer one is wanted.
HistoryPageData build_history_page_data(const std::vector<Entry>& history,
                                        const std::string& search, int mode,
                                        const std::vector<std::string>& mode_names, bool dark,
                                        std::int64_t now, const std::filesystem::path& recordings,
                                        RowDiffs diffs = RowDiffs::Built,
                                        const std::function<bool()>& superseded = {});

}  // namespace qorv
