// needs:
#include "normalize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Years from 1000 to 2999 have words, in the form that follows "w" and stands before "roku". Both
// neighbours of the range, zero and the largest 32-bit value give nullopt.
TEST(YearToWords, Table) {
    struct Row {
        uint32_t year;
        std::optional<std::string> words;
    };
    // Only the last parts take the ordinal form: 1984 keeps "tysiąc dziewięćset" as it is and
    // inflects 84, while 1900 inflects the hundreds because nothing follows them. Zero parts are
    // left out, so 1001 is "tysiąc pierwszym". A whole 2000 is one word of its own.
    const std::vector<Row> rows = {
        {1000, "tysięcznym"},
        {2000, "dwutysięcznym"},
        {1900, "tysiąc dziewięćsetnym"},
        {1100, "tysiąc setnym"},
        {2200, "dwa tysiące dwusetnym"},
        {1984, "tysiąc dziewięćset osiemdziesiątym czwartym"},
        {2024, "dwa tysiące dwudziestym czwartym"},
        {2010, "dwa tysiące dziesiątym"},
        {1001, "tysiąc pierwszym"},
        {1020, "tysiąc dwudziestym"},
        {1918, "tysiąc dziewięćset osiemnastym"},
        {2319, "dwa tysiące trzysta dziewiętnastym"},
        {2999, "dwa tysiące dziewięćset dziewięćdziesiątym dziewiątym"},
        {999, std::nullopt},
        {3000, std::nullopt},
        {0, std::nullopt},
        {4294967295u, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.year);
        EXPECT_EQ(varnel::year_to_words(row.year), row.words);
    }
}

// Every row passes through the complete chain of rules, so the expected text also shows which rule
// comes first where two could match.
TEST(NormalizeForSpeech, Table) {
    struct Row {
        const char* name;
        std::string in, out;
    };
    // Several rows depend on the order of the rules. "30 – 40" must become a range before spaced
    // dashes turn into commas, or it would read "30, 40". In "vs. konkurencja" the entry without a
    // dot matches first and leaves the full stop behind. In "w 3000 r." the year has no words, so
    // the digits stay and only "r." is spoken.
    const std::vector<Row> rows = {
        {"year with r.", "W 2024 r. otwarto biuro.",
         "W dwa tysiące dwudziestym czwartym roku otwarto biuro."},
        {"w roku + year", "w roku 1984 było zimno",
         "w roku tysiąc dziewięćset osiemdziesiątym czwartym było zimno"},
        {"upper-case w roku", "W ROKU 1984", "W roku tysiąc dziewięćset osiemdziesiątym czwartym"},
        {"whole thousands", "w 2000 roku", "w dwutysięcznym roku"},
        {"we and comma after r.", "we 1918 r.,", "we tysiąc dziewięćset osiemnastym roku,"},
        {"year outside the range", "w 3000 r.", "w 3000 roku"},
        {"bare year with r.", "Od 2023 r. do dziś", "Od 2023 roku do dziś"},
        {"r. followed by a comma", "2024 r.,", "2024 r.,"},
        {"non-ASCII digits stay", "w \u0662\u0660\u0662\u0664 r. było",
         "w \u0662\u0660\u0662\u0664 roku było"},
        {"thousands", "Kosztuje 1 250 000 zł.", "Kosztuje 1250000 złotych."},
        {"no-break space as thousands separator", "Kosztuje 1\u00A0250\u00A0000 zł",
         "Kosztuje 1250000 złotych"},
        {"percent", "Wzrost o 12,5 % w tym roku", "Wzrost o 12,5 procent w tym roku"},
        {"ranges before dashes", "Strony 10-20 i 30 – 40", "Strony 10 do 20 i 30 do 40"},
        {"clock", "Spotkanie o 14:30.", "Spotkanie o 14 30."},
        {"spaced dashes", "To jest A - B — C", "To jest A, B, C"},
        {"dimensions", "Ekran 1920x1080", "Ekran 1920 na 1080"},
        {"upper-case X is no dimension", "Ekran 1920X1080", "Ekran 1920X1080"},
        {"dotted triple", "Wersja 1.2.3", "Wersja 1 kropka 2 kropka 3"},
        {"dotted abbreviations", "Np. to, itd.", "na przykład to, i tak dalej"},
        {"ok. and km", "ok. 5 km", "około 5 kilometrów"},
        {"ok without dot", "ok, dzięki", "OK, dzięki"},
        {"m2", "10 m2", "10 metrów kwadratowych"},
        {"word-bounded ones are case-sensitive", "nr 5, Nr 5", "numer 5, Nr 5"},
        {"dotted ones are not", "DS. i ds.", "do spraw i do spraw"},
        {"vs before vs.", "vs. konkurencja", "kontra. konkurencja"},
        {"digit before a dotted one", "5min.", "5minut"},
        {"no boundary between digit and letter", "5km i 5 km", "5km i 5 kilometrów"},
        {"consumed dot is dropped", "to np.. koniec", "to na przykład koniec"},
        {"consumed alphabetic non-letter is dropped", "np.\u2160", "na przykład"},
        {"letter before the abbreviation", "stok. znak", "stok. znak"},
        {"m.in. before min.", "m.in. 5 min.", "między innymi 5 minut"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(varnel::normalize_for_speech(row.in), row.out);
    }
}

// The order of the table is behaviour, not style: "vs" at 11 stands before "vs." at 12, which
// gives the "kontra." row above. The size is asserted first, because the entries are then read by
// index.
TEST(NormalizeForSpeech, TablesInOrder) {
    auto table = varnel::abbreviation_table();
    ASSERT_EQ(table.size(), 47u);
    EXPECT_EQ(table.front().written, "np.");
    EXPECT_EQ(table[11].written, "vs");
    EXPECT_EQ(table[12].written, "vs.");
    EXPECT_EQ(table.back().spoken, "post scriptum");
    // Each table entry has one pattern, so a new abbreviation changes both counts of 47.
    EXPECT_EQ(varnel::build_abbreviation_patterns().size(), 47u);
    EXPECT_EQ(varnel::init_normalize_patterns().size(), 10u);
}

TEST(NormalizeForSpeech, ConcurrentFirstUseBuildsOnce) {
    // Sized before the threads start: each thread writes its own element, so the vector never
    // moves and the writes need no lock.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = varnel::normalize_for_speech("ok. 5 km"); });
    // Joining all threads before reading makes their writes visible here.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "około 5 kilometrów");
}

}  // namespace
