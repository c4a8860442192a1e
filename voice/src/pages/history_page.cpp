#include "pages/history_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

#include "plural.h"
#include "unicode.h"

namespace qorv {

namespace {

std::string one_decimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

struct LocalTime {
    LocalDate date;
    int hour = 0, minute = 0;
};

LocalTime local_time(std::int64_t unix_secs) {
    std::time_t t = static_cast<std::time_t>(unix_secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) {
        // An instant past the calendar's reach counts as the epoch, still read in local time.
        t = 0;
        if (!localtime_r(&t, &tm)) gmtime_r(&t, &tm);
    }
    return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min};
}

std::string hh_mm(const LocalTime& t) { return two(t.hour) + ":" + two(t.minute); }

constexpr const char* kWeekdays[] = {"poniedziałek", "wtorek", "środa",   "czwartek",
                                     "piątek",       "sobota", "niedziela"};
constexpr const char* kMonthsGenitive[] = {
    "stycznia", "lutego",   "marca",    "kwietnia", "maja",        "czerwca",
    "lipca",    "sierpnia", "września", "października", "listopada", "grudnia"};

// Comparison forms of the words of a text: trimmed, full lower case.
std::vector<std::string> compare_forms(const std::vector<std::string_view>& words) {
    std::vector<std::string> out;
    out.reserve(words.size());
    for (auto w : words) out.push_back(unicode::to_lower(trim_word(w)));
    return out;
}

bool too_big(std::size_t a, std::size_t b) {
    return (a + 1) > kMaxCompareCells / (b + 1);
}

// Longest-common-subsequence counts from the end, (a + 1) x (b + 1), row-major.
template <typename Count>
std::vector<Count> lcs_table(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t w = b.size() + 1;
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

std::optional<std::size_t> find_entry(const std::vector<Entry>& history, std::size_t hint,
                                      const EntryKey& key) {
    auto matches = [&](const Entry& e) { return e.at == key.at && e.raw == key.raw; };
    if (hint < history.size() && matches(history[hint])) return hint;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (matches(history[i])) return i;
    return std::nullopt;
}

LocalDate local_date(std::int64_t unix_secs) { return local_time(unix_secs).date; }

std::int64_t days_from_civil(LocalDate d) {
    std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (d.month + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalDate civil_from_days(std::int64_t z) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    int day = int(doy - (153 * mp + 2) / 5 + 1);
    int month = int(mp < 10 ? mp + 3 : mp - 9);
    int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

int weekday_monday0(LocalDate d) {
    std::int64_t z = days_from_civil(d);  // 1970-01-01 was a Thursday (3)
    return int(((z % 7) + 7 + 3) % 7);
}

std::string entry_time(std::int64_t at, std::int64_t now) {
    LocalTime t = local_time(at);
    if (t.date == local_date(now)) return hh_mm(t);
    return two(t.date.day) + "." + two(t.date.month) + " " + hh_mm(t);
}

std::string day_heading(LocalDate d, LocalDate today) {
    if (d == today) return "DZIŚ";
    if (days_from_civil(d) + 1 == days_from_civil(today)) return "WCZORAJ";
    std::string s = std::string(kWeekdays[weekday_monday0(d)]) + ", " + std::to_string(d.day) +
                    " " + kMonthsGenitive[d.month - 1];
    return unicode::to_upper(s);
}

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
        std::error_code ec;
        r.has_recording = std::filesystem::is_regular_file(recordings / *e.wav, ec);
    }
    return r;
}

std::string trim_word(std::string_view word) { return std::string(unicode::trim_non_alnum(word)); }

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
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

std::string escape_styled(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string diff_colour(bool dark) { return dark ? "#c9f25a" : "#3f5c06"; }

void fill_row_diff(HistoryRow& row, std::string_view colour) {
    if (!row.diff_pending) return;
    row.diff_pending = false;
    WordDiff d = word_diff(row.raw, row.text, colour);
    if (!d.ok) return;
    row.heard = std::move(d.heard);
    row.diff = std::move(d.styled);
    row.has_diff = true;
}

WordDiff word_diff(std::string_view raw, std::string_view text, std::string_view colour) {
    WordDiff d;
    auto raw_words = split_words(raw);
    auto text_words = split_words(text);
    const std::size_t n = raw_words.size(), m = text_words.size();
    if (too_big(n, m) || n >= 0xFFFF || m >= 0xFFFF) return d;
    auto a = compare_forms(raw_words), b = compare_forms(text_words);
    auto t = lcs_table<std::uint16_t>(a, b);
    const std::size_t w = m + 1;
    std::vector<bool> changed(m, false);
    std::vector<std::string> removed;
    std::size_t i = 0, j = 0;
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

std::vector<Pair> propose_pairs(std::string_view old_text, std::string_view new_text) {
    std::vector<std::string> old_words = correction_words(old_text);
    std::vector<std::string> new_words = correction_words(new_text);
    std::vector<Pair> out;
    if (too_big(old_words.size(), new_words.size())) return out;
    auto a = compare_forms({old_words.begin(), old_words.end()});
    auto b = compare_forms({new_words.begin(), new_words.end()});
    auto t = lcs_table<std::uint32_t>(a, b);
    const std::size_t w = b.size() + 1;
    std::vector<std::string> heard, fixed;
    std::size_t j = 0, i = 0;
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
                                        std::int64_t now,
                                        const std::filesystem::path& recordings,
                                        RowDiffs diffs) {
    HistoryPageData page;
    const std::string colour = diff_colour(dark);
    page.diff_colour = colour;
    const std::string needle = unicode::to_lower(search);
    const LocalDate today = local_date(now);
    std::optional<std::string> wanted_mode;
    bool none_pass = false;
    if (mode >= 1) {
        std::size_t m = static_cast<std::size_t>(mode - 1);
        if (m < mode_names.size() && !mode_names[m].empty())
            wanted_mode = mode_names[m];
        else
            none_pass = true;
    }
    std::optional<LocalDate> previous;
    for (std::size_t idx = 0; idx < history.size() && !none_pass; ++idx) {
        const Entry& e = history[idx];
        if (wanted_mode) {
            const std::string& name = e.mode.empty() ? std::string("Surowy") : e.mode;
            if (name != *wanted_mode) continue;
        }
        if (!needle.empty() && unicode::to_lower(e.text).find(needle) == std::string::npos &&
            unicode::to_lower(e.raw).find(needle) == std::string::npos)
            continue;
        if (page.rows.size() >= kMaxHistoryRows) break;
        HistoryRow r = build_history_row(e, now, recordings);
        LocalTime t = local_time(static_cast<std::int64_t>(e.at));
        if (!previous || *previous != t.date) r.day_label = day_heading(t.date, today);
        previous = t.date;
        r.time = hh_mm(t);
        if (e.fixes != 0 && e.ai.empty()) {
            // A long history shows a few of its rows at a time: their diffs wait until then.
            r.diff_pending = true;
            if (diffs == RowDiffs::Built) fill_row_diff(r, colour);
        }
        page.rows.push_back(std::move(r));
        page.visible.push_back(idx);
        page.keys.push_back(entry_key(e));
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(3, history.size()); ++i) {
        page.recent.push_back(build_history_row(history[i], now, recordings));
        page.recent_keys.push_back(entry_key(history[i]));
    }
    page.total = history.size();
    page.mode_options.push_back("Wszystkie tryby");
    for (const auto& n : mode_names) page.mode_options.push_back(n);
    return page;
}

std::string count_phrase(std::uint64_t n) {
    return polish_count(n, "dyktowanie", "dyktowania", "dyktowań");
}

TodayFigures today_figures(const std::vector<Entry>& history, std::int64_t now) {
    TodayFigures f;
    const LocalDate today = local_date(now);
    float recognition = 0.0f;
    for (const Entry& e : history) {
        if (local_date(static_cast<std::int64_t>(e.at)) != today) continue;
        ++f.count;
        f.words += split_words(e.text).size();
        f.audio_secs += e.audio_secs;
        recognition += static_cast<float>(e.asr_ms);
    }
    if (f.count > 0) {
        f.average_recording = f.audio_secs / static_cast<float>(f.count);
        f.average_recognition = (recognition / static_cast<float>(f.count)) / 1000.0f;
    }
    float saved = static_cast<float>(f.words) / 40.0f - f.audio_secs / 60.0f;
    f.minutes_saved = saved > 0.0f ? saved : 0.0f;
    return f;
}

namespace {
std::uint32_t whole_seconds(float s) {
    if (!(s > 0.0f)) return 0;
    if (s >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(s);
}
std::string minutes_seconds(std::uint32_t secs) {
    return std::to_string(secs / 60) + ":" + two(int(secs % 60));
}
}  // namespace

DashboardTexts dashboard_texts(const TodayFigures& f) {
    DashboardTexts t;
    t.words_today = std::to_string(f.words);
    t.dictations_today = count_phrase(f.count);
    t.speaking_time = minutes_seconds(whole_seconds(f.audio_secs));
    t.speaking_average =
        f.count > 0 ? "średnio " + std::to_string(whole_seconds(std::round(f.average_recording))) +
                          " s na dyktowanie"
                    : "jeszcze nic dziś";
    t.time_saved = std::to_string(whole_seconds(std::round(f.minutes_saved))) + " min";
    t.model_response = f.count > 0 ? one_decimal(f.average_recognition) + " s" : "–";
    return t;
}

namespace {
constexpr const char* kDayShort[] = {"Pn", "Wt", "Śr", "Cz", "Pt", "Sb", "Nd"};
constexpr const char* kDayBar[] = {"pn", "wt", "śr", "cz", "pt", "sb", "nd"};
constexpr const char* kMonthShort[] = {"Sty", "Lut", "Mar", "Kwi", "Maj", "Cze",
                                       "Lip", "Sie", "Wrz", "Paź", "Lis", "Gru"};
constexpr std::uint32_t kCellDark[] = {0x171a17ff, 0x2c3c16ff, 0x58761fff, 0x86ad22ff, 0xb4e925ff};
constexpr std::uint32_t kCellLight[] = {0xe6e9e2ff, 0xd6ebaeff, 0xb0d86aff, 0x8fbf2aff,
                                        0x5c8a00ff};
}  // namespace

ActivityData activity_data(const std::vector<Entry>& history, std::int64_t now, bool dark) {
    ActivityData a;
    const LocalDate today = local_date(now);
    const std::int64_t today_days = days_from_civil(today);
    std::map<std::int64_t, std::uint64_t> per_day;
    for (const Entry& e : history) ++per_day[days_from_civil(local_date(std::int64_t(e.at)))];
    std::uint64_t max_count = 1;
    for (auto& [day, n] : per_day) max_count = std::max(max_count, n);
    auto count_of = [&](std::int64_t day) {
        auto it = per_day.find(day);
        return it == per_day.end() ? std::uint64_t(0) : it->second;
    };

    a.year = today.year;
    const std::int64_t first = days_from_civil({a.year, 1, 1});
    const std::int64_t last = days_from_civil({a.year, 12, 31});
    const std::int64_t start = first - weekday_monday0({a.year, 1, 1});
    a.week_count = int((last - start) / 7 + 1);
    const auto* colours = dark ? kCellDark : kCellLight;
    for (std::int64_t i = 0; i < std::int64_t(a.week_count) * 7; ++i) {
        const std::int64_t day = start + i;
        ActivityCell cell;
        if (day >= first && day <= last) {
            const LocalDate d = civil_from_days(day);
            const std::uint64_t c = count_of(day);
            cell.date_text = std::string(kDayShort[weekday_monday0(d)]) + ", " +
                             std::to_string(d.day) + " " + kMonthsGenitive[d.month - 1] + " " +
                             std::to_string(d.year);
            cell.count_text = day > today_days ? "jeszcze przed nami" : count_phrase(c);
            int level = 0;
            if (c > 0) {
                float r = float(c) / float(max_count);
                level = r <= 0.25f ? 1 : r <= 0.5f ? 2 : r <= 0.75f ? 3 : 4;
            }
            cell.rgba = colours[level];
        }
        a.cells.push_back(std::move(cell));
    }
    for (int m = 1; m <= 12; ++m)
        a.months.push_back({kMonthShort[m - 1], int((days_from_civil({a.year, m, 1}) - start) / 7)});
    for (auto& [day, n] : per_day)
        if (civil_from_days(day).year == a.year) a.year_count += n;

    std::uint64_t top = 0;
    std::vector<std::uint64_t> counts;
    for (int k = 6; k >= 0; --k) {
        counts.push_back(count_of(today_days - k));
        top = std::max(top, counts.back());
    }
    if (top == 0) top = 1;
    for (int k = 6, i = 0; k >= 0; --k, ++i) {
        const LocalDate d = civil_from_days(today_days - k);
        a.bars.push_back({kDayBar[weekday_monday0(d)], std::to_string(counts[std::size_t(i)]),
                          float(counts[std::size_t(i)]) / float(top)});
    }
    return a;
}

std::string year_caption(const ActivityData& a) {
    return count_phrase(a.year_count) + " w " + std::to_string(a.year) + " roku";
}

std::string range_caption(const ActivityData& a) {
    return "styczeń – grudzień " + std::to_string(a.year);
}

}  // namespace qorv
