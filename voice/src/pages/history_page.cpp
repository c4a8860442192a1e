/*
 * Builds the history page from the stored entries: filtered rows with day headings, word diffs
 * between the raw and the final text, and correction pairs proposed from an edit.
 * build_history_page_data walks the history and makes each row with build_history_row; a diff is
 * filled at once or later through fill_row_diff. word_diff and propose_pairs share one method, an
 * LCS table over trimmed, lower-cased words, walked from the front. Row positions can go stale as
 * the history changes, so entries are found again by key with find_entry.
 */
#include "pages/history_page.h"

#include <algorithm>
#include <optional>

#include "pages/page_numbers.h"
#include "pages/palette.h"
#include "unicode.h"

namespace qorv {

namespace {

// How many entries a build walks between two looks at whether it is still wanted: a look is an
// atomic read, an entry's search two lower-casings.
constexpr std::size_t kSupersededCheckEvery = 256;

// Comparison forms of the words of a text: trimmed, full lower case.
std::vector<std::string> compare_forms(const std::vector<std::string_view>& words) {
    // Keeps one form per word, even an empty one for pure punctuation, because the diffs use the
    // same index for the form and the original word.
    std::vector<std::string> out;
    out.reserve(words.size());
    for (auto w : words) out.push_back(unicode::to_lower(trim_word(w)));
    return out;
}

// Dividing instead of multiplying avoids overflow in (a + 1) * (b + 1). With a limit of 12 cells,
// 3 and 2 words still pass, as 4 > 12 / 3 is false.
bool too_big(std::size_t a, std::size_t b) { return (a + 1) > kMaxCompareCells / (b + 1); }

// Longest-common-subsequence counts from the end, (a + 1) x (b + 1), row-major.
template <typename Count>
std::vector<Count> lcs_table(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t w = b.size() + 1;
    // Cell i, j holds the longest match of a from i on with b from j on. The last row and column
    // stay 0 as the empty tails, and filling backwards means the cells read below are ready. Count
    // must be able to hold the shorter word count.
    std::vector<Count> t((a.size() + 1) * w, 0);
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            t[i * w + j] = a[i] == b[j] ? Count(t[(i + 1) * w + j + 1] + 1)
                                        : std::max(t[(i + 1) * w + j], t[i * w + j + 1]);
    return t;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

void flush_correction_run(std::vector<std::string>& heard, std::vector<std::string>& fixed,
                          std::vector<Pair>& out) {
    // Only a replacement of one to four words by one to four words becomes a pair. Pure
    // insertions, pure deletions and longer rewrites are dropped, and both runs are emptied either
    // way so that the next one starts afresh.
    if (!heard.empty() && heard.size() <= 4 && !fixed.empty() && fixed.size() <= 4)
        out.push_back(Pair{join(heard, " "), join(fixed, " "), 0});
    heard.clear();
    fixed.clear();
}

// Words of a correction: trimmed, the empty ones dropped.
std::vector<std::string> correction_words(std::string_view text) {
    std::vector<std::string> out;
    for (auto w : split_words(text)) {
        std::string t = trim_word(w);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

EntryKey entry_key(const Entry& e) { return {e.at, e.raw}; }

// Tries the remembered position first, which avoids the scan when nothing moved and picks the
// right one of two entries with equal keys. Otherwise the first match wins, and none means the
// entry is gone.
std::optional<std::size_t> find_entry(const std::vector<Entry>& history, std::size_t hint,
                                      const EntryKey& key) {
    auto matches = [&](const Entry& e) { return e.at == key.at && e.raw == key.raw; };
    if (hint < history.size() && matches(history[hint])) return hint;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (matches(history[i])) return i;
    return std::nullopt;
}

std::string entry_time(std::int64_t at, std::int64_t now) {
    LocalTime t = local_time(at);
    if (t.date == local_date(now)) return hh_mm(t);
    return two_digits(t.date.day) + "." + two_digits(t.date.month) + " " + hh_mm(t);
}

std::string day_heading(LocalDate d, LocalDate today) {
    if (d == today) return "DZIŚ";
    // Comparing day numbers makes this hold across month and year ends, such as 31 December and 1
    // January.
    if (days_from_civil(d) + 1 == days_from_civil(today)) return "WCZORAJ";
    std::string s = std::string(weekday_name(weekday_monday0(d))) + ", " + std::to_string(d.day) +
                    " " + std::string(month_genitive(d.month));
    // Needs the Unicode upper-casing for Polish letters: "środa, 5 marca" becomes "ŚRODA, 5
    // MARCA".
    return unicode::to_upper(s);
}

// Fills what depends on the entry alone. The day heading and the diff are left to
// build_history_page_data, which knows the neighbouring rows.
HistoryRow build_history_row(const Entry& e, std::int64_t now,
                             const std::filesystem::path& recordings) {
    HistoryRow r;
    r.raw = e.raw;
    r.text = e.text;
    r.fixes = e.fixes;
    r.ai = !e.ai.empty();
    r.mode_tone = r.ai ? 2 : 0;
    if (!e.ai.empty())
        r.mode_label = e.mode + " · " + e.ai;
    else
        r.mode_label = e.mode.empty() ? "Surowy" : e.mode;
    r.time = entry_time(static_cast<std::int64_t>(e.at), now);
    r.meta = one_decimal(e.audio_secs) + " s · " +
             one_decimal(static_cast<float>(e.asr_ms) / 1000.0f) + " s";
    if (e.wav) {
        // The error code overload does not throw on a file system error; a missing or unreadable
        // file just leaves has_recording false.
        std::error_code ec;
        r.has_recording = std::filesystem::is_regular_file(recordings / *e.wav, ec);
    }
    return r;
}

std::string trim_word(std::string_view word) { return std::string(unicode::trim_non_alnum(word)); }

// The returned views point into `text`, which must outlive them. Runs of white space yield no
// empty words.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        // Taken before next_code_point moves pos on, so a word ends at the first byte of the
        // space, however many bytes that space takes.
        std::size_t at = pos;
        bool space = unicode::is_white_space(unicode::next_code_point(text, pos));
        if (space) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

// Every text put into the styled diff must pass through here, or a dictated "<" would be read as
// markup. The quote is escaped for the colour attribute.
std::string escape_styled(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string diff_colour(bool dark) { return kAccentText.in(dark); }

void fill_row_diff(HistoryRow& row, std::string_view colour) {
    if (!row.diff_pending) return;
    // Cleared before the attempt, so a pair of texts too big to compare is not tried again; such a
    // row simply keeps has_diff false.
    row.diff_pending = false;
    WordDiff d = word_diff(row.raw, row.text, colour);
    if (!d.ok) return;
    row.heard = std::move(d.heard);
    row.diff = std::move(d.styled);
    row.has_diff = true;
}

// Marks the words of `text` that have no counterpart in `raw` and lists the raw words that were
// lost. For "ala ma kota" and "Ala ma psa", `heard` is "kota" and only "psa" is underlined, since
// case and outer punctuation do not count. Spacing is not kept: words are joined by single spaces.
WordDiff word_diff(std::string_view raw, std::string_view text, std::string_view colour) {
    WordDiff d;
    auto raw_words = split_words(raw);
    auto text_words = split_words(text);
    const std::size_t n = raw_words.size(), m = text_words.size();
    // The 0xFFFF bounds keep the match counts within the table's 16-bit cells. The result returned
    // here has ok unset.
    if (too_big(n, m) || n >= 0xFFFF || m >= 0xFFFF) return d;
    auto a = compare_forms(raw_words), b = compare_forms(text_words);
    auto t = lcs_table<std::uint16_t>(a, b);
    const std::size_t w = m + 1;
    std::vector<bool> changed(m, false);
    std::vector<std::string> removed;
    std::size_t i = 0, j = 0;
    // Equal words advance both sides. Otherwise the side whose skipping keeps the longer match
    // ahead is skipped; on a tie the raw word goes first.
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            ++i, ++j;
        } else if (t[(i + 1) * w + j] < t[i * w + j + 1]) {
            changed[j++] = true;
        } else {
            removed.push_back(trim_word(raw_words[i++]));
        }
    }
    for (; i < n; ++i) removed.push_back(trim_word(raw_words[i]));
    for (; j < m; ++j) changed[j] = true;
    // Pure punctuation trims to nothing and would leave stray commas in the list.
    std::erase_if(removed, [](const std::string& s) { return s.empty(); });
    d.heard = join(removed, ", ");
    std::vector<std::string> parts;
    parts.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        std::string word = escape_styled(text_words[k]);
        if (changed[k])
            word = "<font color=\"" + escape_styled(colour) + "\"><u>" + word + "</u></font>";
        parts.push_back(std::move(word));
    }
    d.styled = join(parts, " ");
    d.ok = true;
    return d;
}

// Aligns the two texts and gathers the differing words between two matches into one run. Changing
// "w kuber netes dziś" to "w Kubernetes dziś" gives the pair "kuber netes" and "Kubernetes". A
// change of case or punctuation alone proposes nothing, and texts too big to compare give an empty
// list.
std::vector<Pair> propose_pairs(std::string_view old_text, std::string_view new_text) {
    std::vector<std::string> old_words = correction_words(old_text);
    std::vector<std::string> new_words = correction_words(new_text);
    std::vector<Pair> out;
    if (too_big(old_words.size(), new_words.size())) return out;
    // The views made here borrow from old_words only during the call; compare_forms returns its
    // own strings.
    auto a = compare_forms({old_words.begin(), old_words.end()});
    auto b = compare_forms({new_words.begin(), new_words.end()});
    auto t = lcs_table<std::uint32_t>(a, b);
    const std::size_t w = b.size() + 1;
    std::vector<std::string> heard, fixed;
    std::size_t j = 0, i = 0;
    // Runs until both texts are used up, so trailing words still join a run. j walks the old words
    // and i the new ones.
    while (j < a.size() || i < b.size()) {
        if (j < a.size() && i < b.size() && a[j] == b[i]) {
            flush_correction_run(heard, fixed, out);
            ++j, ++i;
        } else if (i >= b.size() || (j < a.size() && t[j * w + i + 1] < t[(j + 1) * w + i])) {
            heard.push_back(old_words[j++]);
        } else {
            fixed.push_back(new_words[i++]);
        }
    }
    // The last run has no matching word after it to flush it.
    flush_correction_run(heard, fixed, out);
    return out;
}

std::string suggestion_list(const std::vector<Pair>& pairs) {
    std::vector<std::string> parts;
    for (const Pair& p : pairs) parts.push_back("„" + p.heard + "” na „" + p.fixed + "”");
    return join(parts, ", ");
}

std::string suggestion_banner(const std::string& list) {
    return "Poprawiłeś " + list + ". Zapamiętać to na stałe, żeby poprawiało się samo?";
}

HistoryPageData build_history_page_data(const std::vector<Entry>& history,
                                        const std::string& search, int mode,
                                        const std::vector<std::string>& mode_names, bool dark,
                                        std::int64_t now, const std::filesystem::path& recordings,
                                        RowDiffs diffs, const std::function<bool()>& superseded) {
    HistoryPageData page;
    const std::string colour = diff_colour(dark);
    page.diff_colour = colour;
    const std::string needle = unicode::to_lower(search);
    const LocalDate today = local_date(now);
    std::optional<std::string> wanted_mode;
    bool none_pass = false;
    if (mode >= 1) {
        // Mode 0 is "Wszystkie tryby", the first of mode_options, so mode n means mode_names[n -
        // 1]. An index past the list or an empty name shows no rows rather than all of them.
        std::size_t m = static_cast<std::size_t>(mode - 1);
        if (m < mode_names.size() && !mode_names[m].empty())
            wanted_mode = mode_names[m];
        else
            none_pass = true;
    }
    std::optional<LocalDate> previous;
    for (std::size_t idx = 0; idx < history.size() && !none_pass; ++idx) {
        // Asked at entries 0, 256, 512 and so on. A stopped page holds only the rows so far,
        // without recent entries, total or mode options, so `stopped` must be checked before use.
        if (superseded && idx % kSupersededCheckEvery == 0 && superseded()) {
            page.stopped = true;
            return page;
        }
        const Entry& e = history[idx];
        if (wanted_mode) {
            // Entries without a mode are filtered under the same name that build_history_row shows
            // for them.
            const std::string& name = e.mode.empty() ? std::string("Surowy") : e.mode;
            if (name != *wanted_mode) continue;
        }
        if (!needle.empty() && unicode::to_lower(e.text).find(needle) == std::string::npos &&
            unicode::to_lower(e.raw).find(needle) == std::string::npos)
            continue;
        // Checked after the filters, so the limit counts matching entries, not entries walked.
        if (page.rows.size() >= kMaxHistoryRows) break;
        HistoryRow r = build_history_row(e, now, recordings);
        LocalTime t = local_time(static_cast<std::int64_t>(e.at));
        // `previous` is the date of the last row shown, so a day whose first entries were filtered
        // out still gets its heading. Entries of one day must be adjacent in the history, or the
        // heading repeats.
        if (!previous || *previous != t.date) r.day_label = day_heading(t.date, today);
        previous = t.date;
        // Replaces the dated form from build_history_row, as the heading already gives the day;
        // the recent rows below keep it.
        r.time = hh_mm(t);
        if (e.fixes != 0 && e.ai.empty()) {
            // A long history shows a few of its rows at a time: their diffs wait until then.
            r.diff_pending = true;
            if (diffs == RowDiffs::Built) fill_row_diff(r, colour);
        }
        page.rows.push_back(std::move(r));
        // rows, visible and keys grow together: the same index gives a row, its position in the
        // history and its key.
        page.visible.push_back(idx);
        page.keys.push_back(entry_key(e));
    }
    // Taken from the front of the history regardless of search and mode, and without headings or
    // diffs.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, history.size()); ++i) {
        page.recent.push_back(build_history_row(history[i], now, recordings));
        page.recent_keys.push_back(entry_key(history[i]));
    }
    page.total = history.size();
    page.mode_options.push_back("Wszystkie tryby");
    for (const auto& n : mode_names) page.mode_options.push_back(n);
    return page;
}

}  // namespace qorv
