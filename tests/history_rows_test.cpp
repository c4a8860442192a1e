// The page models without any UI: history rows with their days, diffs and filters, the pairs a
// correction proposes, the dictionary edits, and the dashboard's figures.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "pages/activity_grid.h"
#include "pages/dashboard.h"
#include "pages/dictionary_edit.h"
#include "pages/history_page.h"
#include "test_util.h"

namespace {

using qorv::Entry;
using qorv::Pair;
using testutil::TempDir;
using testutil::write_file;

// A local wall-clock time (the tests run with TZ=Europe/Warsaw) as Unix seconds.
std::int64_t local_secs(int y, int mo, int d, int h, int mi) {
    // Days and hours go in as given, but std::tm counts years from 1900 and months from 0, so
    // January 2026 is stored as 126 and 0.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // A negative value leaves it to mktime to find out whether summer time is in force. With 0, a
    // June noon would be taken as winter time and come out an hour late.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(DictionaryEdit, AddReplaceAndRemove) {
    // Two entries differ only in case, so one add has to remove both of them.
    std::vector<Pair> pairs = {{"KOT", "Kotek", 7}, {"pies", "Pies", 2}, {"kot", "x", 1}};
    // Both sides are trimmed, the tab and the no-break space included. KOT and kot both go and the
    // new pair comes in first: 3 - 2 + 1 = 2.
    EXPECT_TRUE(qorv::add_pair(pairs, " \tKot ", " kot\u00a0"));
    ASSERT_EQ(pairs.size(), 2u);
    // The replacement starts at 0 and does not inherit the 7 of KOT.
    EXPECT_EQ(pairs[0], (Pair{"Kot", "kot", 0}));
    EXPECT_EQ(pairs[1].heard, "pies");

    EXPECT_TRUE(qorv::add_pair(pairs, "  ala ", " Ala Kot "));
    EXPECT_EQ(pairs[0], (Pair{"ala", "Ala Kot", 0}));
    // Only A to Z fold: Łódź and łódź are two pairs.
    EXPECT_TRUE(qorv::add_pair(pairs, "Łódź", "a"));
    EXPECT_TRUE(qorv::add_pair(pairs, "łódź", "b"));
    // Kot, pies, ala, Łódź and łódź; had the Polish letters folded, there would be 4.
    EXPECT_EQ(pairs.size(), 5u);
    // A side that is blank after trimming refuses the pair, whichever side it is.
    EXPECT_FALSE(qorv::add_pair(pairs, "  ", "x"));
    EXPECT_FALSE(qorv::add_pair(pairs, "x", "\n"));

    std::vector<std::string> words = {"kot"};
    // Words, unlike pairs, are compared with their case: Kot goes in beside kot, ahead of it, and
    // only the exact repeat below is refused.
    EXPECT_TRUE(qorv::add_word(words, " Kot "));
    EXPECT_FALSE(qorv::add_word(words, "kot"));
    EXPECT_EQ(words, (std::vector<std::string>{"Kot", "kot"}));

    struct Row {
        const char* name;
        int index;
        bool removed;
    };
    // The rows work on one list and depend on their order: two words at the start, still two after
    // the bad indexes, one after index 1 is removed, none after index 0.
    for (const Row& row : {Row{"minus one", -1, false}, Row{"past the end", 5, false},
                           Row{"last", 1, true}, Row{"first of one", 0, true}}) {
        SCOPED_TRACE(row.name);
        // Taken before the call, as remove_at shortens the list in place.
        std::size_t before = words.size();
        EXPECT_EQ(qorv::remove_at(words, row.index), row.removed);
        EXPECT_EQ(words.size(), before - (row.removed ? 1 : 0));
    }
    EXPECT_TRUE(words.empty());
}

TEST(CorrectionLearning, ProposedPairs) {
    struct Row {
        const char* name;
        const char* old_text;
        const char* new_text;
        std::vector<Pair> pairs;
    };
    const std::string base = "Wyślij to do pana dyrektora jutro";
    // A pair comes from a run of old words replaced by new ones. Changes of case or punctuation
    // alone give none, nor do pure insertions and deletions, which lack one side. Runs of one by
    // two and two by two words are proposed, one of five by five is not, and separate runs give
    // separate pairs.
    const std::vector<Row> rows = {
        {"identical", "ala ma kota", "ala ma kota", {}},
        {"case and punctuation", "kot.", "Kot!", {}},
        {"case and insertion", base.c_str(), "Wyślij to do Pana Dyrektora jutro rano.", {}},
        {"two words",
         base.c_str(),
         "Wyślij to do pani prezes jutro",
         {{"pana dyrektora", "pani prezes", 0}}},
        {"one by two", "mam kot w domu", "mam pies bury w domu", {{"kot", "pies bury", 0}}},
        {"five by five", "a b c d e f", "a v w x y z", {}},
        {"two runs",
         "jeden dwa trzy cztery pięć",
         "jeden DWIE trzy cztery sześć",
         {{"dwa", "DWIE", 0}, {"pięć", "sześć", 0}}},
        {"emptied", "ala ma kota", "", {}},
        {"lone dash is no word", "ala - kot", "ala kot", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Proposed pairs carry a zero count and keep the spelling of the new text: DWIE stays in
        // capitals although case is ignored when words are compared.
        EXPECT_EQ(qorv::propose_pairs(row.old_text, row.new_text), row.pairs);
    }
    // The banner takes the finished text of suggestion_list, so the quoting and joining of the
    // pairs is done there.
    EXPECT_EQ(
        qorv::suggestion_banner(qorv::suggestion_list({{"pana dyrektora", "pani prezes", 0}})),
        "Poprawiłeś „pana dyrektora” na „pani prezes”. Zapamiętać to na stałe, żeby "
        "poprawiało się samo?");
    EXPECT_EQ(qorv::suggestion_list({{"a", "b", 0}, {"c", "d", 0}}), "„a” na „b”, „c” na „d”");
}

TEST(CorrectionLearning, LongTextsAreNotCompared) {
    std::string old_text, new_text;
    for (int i = 0; i < 1100; ++i) {
        old_text += "w" + std::to_string(i) + " ";
        // Only word 500 differs, a change that would be proposed in a short text; the empty result
        // below therefore comes from the length.
        new_text += (i == 500 ? std::string("inne") : "w" + std::to_string(i)) + " ";
    }
    EXPECT_TRUE(qorv::propose_pairs(old_text, new_text).empty());
    // Under the cap the same single change is found.
    EXPECT_EQ(qorv::propose_pairs("w1 w2 w3", "w1 inne w3"),
              (std::vector<Pair>{{"w2", "inne", 0}}));
}

TEST(AcceptPairs, ReplaceTheirNamesakesAndTheLastGoesFirst) {
    std::vector<Pair> dict = {{"KOT", "x", 9}, {"pies", "y", 3}};
    // Pairs are put at the front one after another: kot first, dropping KOT, then mysz ahead of
    // it. The untouched pies keeps its 3.
    qorv::accept_pairs(dict, {{"kot", "Kot", 0}, {"mysz", "Mysz", 0}});
    EXPECT_EQ(dict, (std::vector<Pair>{{"mysz", "Mysz", 0}, {"kot", "Kot", 0}, {"pies", "y", 3}}));
}

TEST(WordDiff, HeardAndHighlight) {
    const std::string c = "#c9f25a";
    // Each changed word has tags of its own, with the space between two words left outside them.
    auto mark = [&](const std::string& w) {
        return "<font color=\"" + c + "\"><u>" + w + "</u></font>";
    };
    struct Row {
        const char* name;
        const char* raw;
        const char* text;
        std::string heard;
        std::string styled;
    };
    // Ala against ala is no change. The highlight keeps the full stop of psa. and the text is
    // escaped whether it is marked or not, as the plain ampersand shows. With an empty text the
    // unmatched raw words are listed in heard with a comma between them.
    const std::vector<Row> rows = {
        {"one word", "ala ma kota", "Ala ma psa.", "kota", "Ala ma " + mark("psa.")},
        {"no raw words", "", "Ala <b>kot</b>", "",
         mark("Ala") + " " + mark("&lt;b&gt;kot&lt;/b&gt;")},
        {"no text words", "ala ma", "", "ala, ma", ""},
        {"escaped", "a & b", "a & c", "b", "a &amp; " + mark("c")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = qorv::word_diff(row.raw, row.text, c);
        // An empty side still counts as a successful diff; ok does not tell whether anything
        // changed.
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.heard, row.heard);
        EXPECT_EQ(d.styled, row.styled);
    }
}

TEST(HistoryPage, RowsFilterAndDays) {
    const std::int64_t now = local_secs(2026, 1, 8, 15, 0);  // a Thursday
    TempDir data;
    auto rec = data.path() / "nagrania";
    // Only a.wav is created, so the entry naming brak.wav must come out without a recording.
    write_file(rec / "a.wav", "RIFF");
    // Newest first, the order in which the day labels are given out. The last two entries have
    // neither a mode nor a recording.
    std::vector<Entry> h = {
        {.at = std::uint64_t(local_secs(2026, 1, 8, 14, 5)),
         .raw = "ala ma kota",
         .text = "Ala ma psa.",
         .fixes = 1,
         .audio_secs = 3.27f,
         .asr_ms = 412,
         .wav = "a.wav",
         .mode = "Notatka"},
        {.at = std::uint64_t(local_secs(2026, 1, 8, 9, 30)),
         .raw = "w łódź",
         .text = "W łódź",
         .fixes = 1,
         .wav = "brak.wav",
         .mode = "Notatka",
         .ai = "Gemini"},
        {.at = std::uint64_t(local_secs(2026, 1, 7, 20, 0)), .raw = "x", .text = "wczoraj"},
        {.at = std::uint64_t(local_secs(2026, 1, 5, 8, 1)), .raw = "y", .text = "poniedziałek"},
    };
    const std::vector<std::string> modes = {"Notatka", "Surowy"};
    // Mode 0 is the option for every mode, so the mode filter is off here, as is the search.
    auto page = qorv::build_history_page_data(h, "", 0, modes, true, now, rec);
    ASSERT_EQ(page.rows.size(), 4u);
    EXPECT_EQ(page.total, 4u);
    // These are positions in the history, not in the rows; with a filter on, the two differ.
    EXPECT_EQ(page.visible, (std::vector<std::size_t>{0, 1, 2, 3}));
    // The added first option moves the modes by one: filter value 1 means modes[0], Notatka.
    EXPECT_EQ(page.mode_options,
              (std::vector<std::string>{"Wszystkie tryby", "Notatka", "Surowy"}));
    std::vector<std::string> days, times;
    for (auto& r : page.rows) days.push_back(r.day_label), times.push_back(r.time);
    // A label stands only on the first row of its day, so 09:30, which follows 14:05 of the same
    // day, has an empty one.
    EXPECT_EQ(days, (std::vector<std::string>{"DZIŚ", "", "WCZORAJ", "PONIEDZIAŁEK, 5 STYCZNIA"}));
    EXPECT_EQ(times, (std::vector<std::string>{"14:05", "09:30", "20:00", "08:01"}));
    const auto& r0 = page.rows[0];
    // 3.27 s rounds to 3,3 and 412 ms to 0,4, both with a decimal comma.
    EXPECT_EQ(r0.meta, "3,3 s · 0,4 s");
    EXPECT_EQ(r0.mode_label, "Notatka");
    EXPECT_EQ(r0.heard, "kota");
    EXPECT_TRUE(r0.has_diff);
    EXPECT_TRUE(r0.has_recording);
    const auto& r1 = page.rows[1];
    EXPECT_EQ(r1.mode_label, "Notatka · Gemini");
    EXPECT_EQ(r1.mode_tone, 2);
    EXPECT_FALSE(r1.has_diff);  // a language model ran: no diff
    EXPECT_FALSE(r1.has_recording);
    // An entry without a mode is shown as Surowy, and the filter below finds it under that name
    // too.
    EXPECT_EQ(page.rows[2].mode_label, "Surowy");

    // The short list takes three of the four entries. It has no day labels, so an entry from
    // before today carries its date in the time.
    ASSERT_EQ(page.recent.size(), 3u);
    EXPECT_EQ(page.recent[0].time, "14:05");
    EXPECT_EQ(page.recent[2].time, "07.01 20:00");
    EXPECT_EQ(page.recent[0].day_label, "");

    struct Filter {
        const char* name;
        std::string search;
        int mode;
        std::vector<std::size_t> visible;
    };
    // The search folds case beyond A to Z and looks in both the raw and the final text. Two modes
    // take values 1 and 2, so 3 matches nothing instead of falling back to every mode.
    for (const Filter& f :
         {Filter{"upper case search", "ŁÓDŹ", 0, {1}}, Filter{"found in raw only", "kota", 0, {0}},
          Filter{"mode", "", 1, {0, 1}}, Filter{"empty mode is Surowy", "", 2, {2, 3}},
          Filter{"past the last mode", "", 3, {}}, Filter{"mode and search", "psa", 1, {0}}}) {
        SCOPED_TRACE(f.name);
        auto p = qorv::build_history_page_data(h, f.search, f.mode, modes, true, now, rec);
        EXPECT_EQ(p.visible, f.visible);
        EXPECT_EQ(p.rows.size(), f.visible.size());
        // The total ignores the filter and stays at the size of the history.
        EXPECT_EQ(p.total, 4u);
        // Labels are given out after filtering: the search for ŁÓDŹ leaves only entry 1, whose
        // label was empty in the full list, and it must now name its day.
        if (!p.rows.empty()) EXPECT_FALSE(p.rows[0].day_label.empty());
    }
}

// Entries of every kind of row a diff can give: fixes, a language model, no fixes, texts too
// long to compare.
std::vector<Entry> diff_kinds() {
    std::string long_text;
    // 1100 words, as in the test of long texts above, which is too many to compare.
    for (int i = 0; i < 1100; ++i) long_text += "słowo" + std::to_string(i) + " ";
    // The first and last entries have fixes and no language model, which is what makes a row wait
    // for a diff.
    return {{.at = 100, .raw = "ala ma kota", .text = "Ala ma <psa>.", .fixes = 1},
            {.at = 90, .raw = "w łódź", .text = "W Łódź", .fixes = 2, .ai = "Gemini"},
            {.at = 80, .raw = "bez zmian", .text = "bez zmian"},
            {.at = 70, .raw = long_text, .text = long_text + "koniec", .fixes = 1}};
}

// A long history leaves the diffs for the rows shown: filled, a row is the one built at once.
TEST(HistoryPage, PendingDiffsAreTheBuiltOnesOnceFilled) {
    TempDir data;
    const auto h = diff_kinds();
    // The theme sets the colour written into the diff, so both have to match.
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto built = qorv::build_history_page_data(h, "", 0, {}, dark, 200, data.path());
        auto pending = qorv::build_history_page_data(h, "", 0, {}, dark, 200, data.path(),
                                                     qorv::RowDiffs::Pending);
        ASSERT_EQ(pending.rows.size(), built.rows.size());
        EXPECT_EQ(pending.diff_colour, qorv::diff_colour(dark));
        // Entry 1 has fixes but a language model ran, and entry 2 has no fixes. Entry 3 waits
        // although it is too long: that comes out only when it is filled.
        const std::vector<bool> waits = {true, false, false, true};
        for (std::size_t i = 0; i < pending.rows.size(); ++i) {
            SCOPED_TRACE(i);
            auto& row = pending.rows[i];
            EXPECT_EQ(row.diff_pending, waits[i]);
            EXPECT_TRUE(row.diff.empty());
            EXPECT_FALSE(row.has_diff);
            // Works on the row in place, with the colour the page was built for; another colour
            // would give different markup from the row built at once.
            qorv::fill_row_diff(row, pending.diff_colour);
            // Compares whole rows, so the pending mark must also end up as it is in a row built at
            // once.
            EXPECT_EQ(row, built.rows[i]);
        }
        EXPECT_TRUE(built.rows[0].has_diff);
        EXPECT_FALSE(built.rows[3].has_diff) << "too long to compare";
    }
}

// A build that a newer one supersedes stops walking the history at its next look; one never
// superseded builds every row, as one asked nothing.
TEST(HistoryPage, ABuildStopsOnceSuperseded) {
    TempDir data;
    std::vector<Entry> h;
    // Long enough for the build to look more than once on its way, which the row with 3 needs.
    for (int i = 0; i < 2000; ++i)
        h.push_back({.at = std::uint64_t(100000 - i), .raw = "ala", .text = "Ala"});
    struct Row {
        const char* name;
        int superseded_after;  // looks answered "still wanted"; -1: never superseded
        bool stopped;
    };
    for (const Row& row :
         {Row{"from the start", 0, true}, Row{"on its way", 3, true}, Row{"never", -1, false}}) {
        SCOPED_TRACE(row.name);
        int looks = 0;
        // Every entry matches the search, so rows can be missing only because the build stopped.
        auto page = qorv::build_history_page_data(
            h, "ala", 0, {}, true, 200000, data.path(), qorv::RowDiffs::Pending,
            [&] { return ++looks > row.superseded_after && row.superseded_after >= 0; });
        // With 3, looks one to three answer false and the fourth true, so exactly 4 looks are
        // expected. The count stands first in the condition, so looks are counted in the row that
        // is never superseded too.
        EXPECT_EQ(page.stopped, row.stopped);
        if (row.stopped) {
            EXPECT_LT(page.rows.size(), h.size());
            EXPECT_EQ(looks, row.superseded_after + 1) << "it went on past the answer";
        } else {
            EXPECT_EQ(page.rows.size(), h.size());
            EXPECT_GT(looks, 0) << "a long history was walked without a look";
        }
    }
}

TEST(HistoryPage, AnInstantPastTheCalendarIsTheEpochInLocalTime) {
    const std::int64_t now = local_secs(2026, 1, 8, 15, 0);
    // A year in the billions does not fit the int in which std::tm keeps it, so the conversion has
    // no proper date to give.
    const std::int64_t far = 100000000000000000;  // some three billion years on
    // 1970-01-01 00:00 UTC is 01:00 in Warsaw.
    EXPECT_EQ(qorv::entry_time(far, now), "01.01 01:00");
    EXPECT_EQ(qorv::local_date(far), (qorv::LocalDate{1970, 1, 1}));
    TempDir data;
    auto page = qorv::build_history_page_data({{.at = std::uint64_t(far), .text = "x"}}, "", 0, {},
                                              true, now, data.path());
    ASSERT_EQ(page.rows.size(), 1u);
    // The row shows only the clock time, since its day label carries the date; entry_time above
    // puts the date in front because the day is not today.
    EXPECT_EQ(page.rows[0].time, "01:00");
    EXPECT_EQ(page.rows[0].day_label, "CZWARTEK, 1 STYCZNIA");
}

TEST(HistoryPage, EntryKeyFindsTheEntryAfterTheHistoryMoved) {
    std::vector<Entry> h = {{.at = 2, .raw = "b"}, {.at = 1, .raw = "a"}};
    // Made from the entry's own contents, so it still fits after the entry changes place.
    auto key = qorv::entry_key(h[1]);
    EXPECT_EQ(qorv::find_entry(h, 1, key), std::optional<std::size_t>(1));
    h.insert(h.begin(), Entry{.at = 3, .raw = "c"});
    // The index is only where to look first: position 1 now holds b, and the key leads on to a at
    // 2.
    EXPECT_EQ(qorv::find_entry(h, 1, key), std::optional<std::size_t>(2));
    h.erase(h.begin() + 2);
    // Position 1 still exists but holds another entry, so nothing is returned rather than a wrong
    // one.
    EXPECT_EQ(qorv::find_entry(h, 1, key), std::nullopt);
}

TEST(Dashboard, CountPhrases) {
    struct Row {
        std::uint64_t n;
        const char* text;
    };
    // One has its own form; 2 to 4 and 22 take the second, the rest the third. 12 to 14 and 112
    // show that the last two digits count, not just the last, and 21 does not follow 1.
    for (const Row& r : {Row{0, "0 dyktowań"}, Row{1, "1 dyktowanie"}, Row{2, "2 dyktowania"},
                         Row{3, "3 dyktowania"}, Row{4, "4 dyktowania"}, Row{22, "22 dyktowania"},
                         Row{5, "5 dyktowań"}, Row{11, "11 dyktowań"}, Row{12, "12 dyktowań"},
                         Row{13, "13 dyktowań"}, Row{14, "14 dyktowań"}, Row{21, "21 dyktowań"},
                         Row{112, "112 dyktowań"}}) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(qorv::count_phrase(r.n), r.text);
    }
}

TEST(Dashboard, TodayTexts) {
    const std::int64_t now = local_secs(2026, 3, 10, 12, 0);
    // At noon, an hour back is still today and 86400 s back is the day before; no clock change
    // falls between them.
    const auto today = std::uint64_t(now - 3600), yesterday = std::uint64_t(now - 86400);
    auto words = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "słowo ";
        return s;
    };
    struct Row {
        const char* name;
        std::vector<Entry> history;
        qorv::DashboardTexts texts;
    };
    // 7.5 s is cut to 0:07 as a duration but rounded to 8 s as an average. 1250 ms, an exact half,
    // gives 1,2 and 1251 gives 1,3. 400 words at 40 a minute take 10 min, less 2 min of speech is
    // 8; where speech takes longer, the saving stops at 0. Yesterday's entry adds to no figure.
    const std::vector<Row> rows = {
        {"empty", {}, {"0", "0 dyktowań", "0:00", "jeszcze nic dziś", "0 min", "–"}},
        {"one of 7.5 s",
         {{.at = today, .text = "a b", .audio_secs = 7.5f, .asr_ms = 1250},
          {.at = yesterday, .text = "x y z", .audio_secs = 100.0f}},
         {"2", "1 dyktowanie", "0:07", "średnio 8 s na dyktowanie", "0 min", "1,2 s"}},
        {"minutes saved",
         {{.at = today, .text = words(200), .audio_secs = 60.0f, .asr_ms = 1251},
          {.at = today, .text = words(200), .audio_secs = 60.0f, .asr_ms = 1251}},
         {"400", "2 dyktowania", "2:00", "średnio 60 s na dyktowanie", "8 min", "1,3 s"}},
        {"never negative",
         {{.at = today, .text = words(20), .audio_secs = 300.0f, .asr_ms = 10}},
         {"20", "1 dyktowanie", "5:00", "średnio 300 s na dyktowanie", "0 min", "0,0 s"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = qorv::dashboard_texts(qorv::today_figures(row.history, now));
        EXPECT_EQ(t.words_today, row.texts.words_today);
        EXPECT_EQ(t.dictations_today, row.texts.dictations_today);
        EXPECT_EQ(t.speaking_time, row.texts.speaking_time);
        EXPECT_EQ(t.speaking_average, row.texts.speaking_average);
        EXPECT_EQ(t.time_saved, row.texts.time_saved);
        EXPECT_EQ(t.model_response, row.texts.model_response);
    }
}

TEST(Dashboard, YearGrid) {
    struct Row {
        const char* name;
        int year;
        int weeks;
        int lead;  // transparent cells before 1 January
    };
    // Weeks begin on Monday. 2024 needs 366 cells, which is 53 columns of 7; 2012 has 6 blank
    // cells first, and 6 + 366 = 372 needs 54.
    for (const Row& row : {Row{"starts on a Monday", 2024, 53, 0},
                           Row{"leap year starting on a Sunday", 2012, 54, 6}}) {
        SCOPED_TRACE(row.name);
        const std::int64_t now = local_secs(row.year, 6, 15, 12, 0);
        std::vector<Entry> h;
        // Eight on one day of the year before: outside the grid, yet they set the top of the
        // colour scale.
        for (int i = 0; i < 8; ++i)
            h.push_back({.at = std::uint64_t(local_secs(row.year - 1, 3, 3, 10, i))});
        h.push_back({.at = std::uint64_t(local_secs(row.year, 1, 1, 10, 0))});
        for (int i = 0; i < 3; ++i)
            h.push_back({.at = std::uint64_t(local_secs(row.year, 6, 14, 9, i))});
        auto a = qorv::activity_data(h, now, true);
        EXPECT_EQ(a.week_count, row.weeks);
        ASSERT_EQ(a.cells.size(), std::size_t(row.weeks * 7));
        for (int i = 0; i < row.lead; ++i) {
            EXPECT_EQ(a.cells[std::size_t(i)].rgba, 0u);
            EXPECT_EQ(a.cells[std::size_t(i)].date_text, "");
        }
        // Cells run day by day after the blank ones, so a date's cell is lead plus its days since
        // 1 January.
        const auto& jan1 = a.cells[std::size_t(row.lead)];
        EXPECT_EQ(jan1.count_text, "1 dyktowanie");
        EXPECT_EQ(jan1.rgba, 0x2c3c16ffu);  // 1 of 8 (the busiest day is last year's): level 1
        // A past day without dictations has a colour of its own, unlike the transparent cells
        // before the year.
        EXPECT_EQ(a.cells[std::size_t(row.lead + 1)].rgba, 0x171a17ffu);
        EXPECT_EQ(a.cells[std::size_t(row.lead + 1)].count_text, "0 dyktowań");
        // January to May have 151 days and 13 more lead to the 14th: 164, plus 1 for 29 February.
        // Division by 4 is enough for the years used here.
        const auto& june14 = a.cells[std::size_t(row.lead + 164 + (row.year % 4 == 0))];
        EXPECT_EQ(june14.count_text, "3 dyktowania");
        EXPECT_EQ(june14.rgba, 0x58761fffu);  // 3 of 8: level 2
        // 200 days after 1 January is in July, later than the 15 June taken as now.
        EXPECT_EQ(a.cells[std::size_t(row.lead + 200)].count_text, "jeszcze przed nami");
        // 1 in January and 3 in June; the eight of the year before are left out.
        EXPECT_EQ(a.year_count, 4u);
        EXPECT_EQ(qorv::year_caption(a), "4 dyktowania w " + std::to_string(row.year) + " roku");
        EXPECT_EQ(qorv::range_caption(a), "styczeń – grudzień " + std::to_string(row.year));
        ASSERT_EQ(a.months.size(), 12u);
        EXPECT_EQ(a.months[0].label, "Sty");
        EXPECT_EQ(a.months[0].week, 0);
        // 1 December is 334 days after 1 January, 335 in a leap year: 335 / 7 gives column 47 for
        // 2024, and (6 + 335) / 7 gives 48 for 2012.
        EXPECT_EQ(a.months[11].week, (row.lead + 334 + (row.year % 4 == 0)) / 7);
        auto light = qorv::activity_data(h, now, false);
        EXPECT_EQ(light.cells[std::size_t(row.lead)].rgba, 0xd6ebaeffu);
    }
    auto a = qorv::activity_data({}, local_secs(2026, 3, 1, 12, 0), true);
    // 2026 starts on a Thursday, so three blank cells come before it.
    EXPECT_EQ(a.cells[3].date_text, "Cz, 1 stycznia 2026");
    EXPECT_EQ(qorv::year_caption(a), "0 dyktowań w 2026 roku");
}

TEST(Dashboard, LastSevenDays) {
    const std::int64_t now = local_secs(2026, 3, 12, 18, 0);  // a Thursday
    std::vector<Entry> h;
    // From 6 to 12 March, oldest first, so the last figure belongs to today.
    const int counts[] = {0, 0, 2, 0, 4, 0, 1};
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < counts[k]; ++i)
            h.push_back({.at = std::uint64_t(local_secs(2026, 3, 6 + k, 9, i))});
    auto a = qorv::activity_data(h, now, true);
    ASSERT_EQ(a.bars.size(), 7u);
    std::vector<std::string> labels, texts;
    std::vector<float> values;
    for (auto& b : a.bars)
        labels.push_back(b.label), texts.push_back(b.count_text), values.push_back(b.value);
    EXPECT_EQ(labels, (std::vector<std::string>{"pt", "sb", "nd", "pn", "wt", "śr", "cz"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "0", "2", "0", "4", "0", "1"}));
    // Each bar is its count divided by the highest of the seven, here 4: 2 gives 0.5 and 1 gives
    // 0.25.
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0.5f, 0, 1, 0, 0.25f}));
    // With no dictations the highest count is 0, and the bars must still be 0 and not the NaN of 0
    // / 0.
    for (auto& b : qorv::activity_data({}, now, true).bars) EXPECT_EQ(b.value, 0.0f);
}

}  // namespace
