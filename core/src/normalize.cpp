/*
 * Rewrites Polish text into a form a speech engine can read aloud, turning years, digit groups,
 * ranges, times and abbreviations into words. `normalize_for_speech` runs the numbered rules first
 * and then the abbreviations, each step working on the output of the one before, so the order of
 * rules and table rows is part of the result. Both pattern sets are compiled on first use and kept
 * for the life of the process. Years are the one computed case: `year_to_words` builds them from
 * the word tables.
 */
#include "normalize.h"

#include <array>
#include <charconv>

#include "unicode.h"

namespace varnel {

namespace {

// Rows apply from top to bottom. Forms ending in a dot match in any letter case, the others only
// as written. "ok." has to stand before "ok", since the bare form would also match inside "ok."
// and leave nothing for the dotted row.
constexpr Abbreviation kAbbreviations[] = {
    {"np.", "na przykład"},
    {"tzn.", "to znaczy"},
    {"itd.", "i tak dalej"},
    {"itp.", "i tym podobne"},
    {"m.in.", "między innymi"},
    {"ok.", "około"},
    {"tj.", "to jest"},
    {"tzw.", "tak zwany"},
    {"wg", "według"},
    {"ds.", "do spraw"},
    {"ww.", "wyżej wymienione"},
    {"vs", "kontra"},
    {"vs.", "kontra"},
    {"ul.", "ulica"},
    {"nr", "numer"},
    {"dr", "doktor"},
    {"mgr", "magister"},
    {"inż.", "inżynier"},
    {"godz.", "godzina"},
    {"min.", "minut"},
    {"sek.", "sekund"},
    {"tys.", "tysięcy"},
    {"mln", "milionów"},
    {"mld", "miliardów"},
    {"zł", "złotych"},
    {"gr", "groszy"},
    {"szt.", "sztuk"},
    {"str.", "strona"},
    {"pkt", "punkt"},
    {"rozdz.", "rozdział"},
    {"ok", "OK"},
    {"btw", "przy okazji"},
    {"asap", "jak najszybciej"},
    {"kg", "kilogramów"},
    {"km", "kilometrów"},
    {"cm", "centymetrów"},
    {"mm", "milimetrów"},
    {"m2", "metrów kwadratowych"},
    {"ms", "milisekund"},
    {"MB", "megabajtów"},
    {"GB", "gigabajtów"},
    {"KB", "kilobajtów"},
    {"TB", "terabajtów"},
    {"px", "pikseli"},
    {"FPS", "klatek na sekundę"},
    {"FAQ", "najczęstsze pytania"},
    {"PS", "post scriptum"},
};
// A row added or removed without changing this number stops the build.
static_assert(std::size(kAbbreviations) == 47);

// Used when the year ends in a full hundred: 1900 is "tysiąc dziewięćsetnym".
constexpr std::array<std::string_view, 10> kHundredsOrdinal = {
    "",           "setnym",      "dwusetnym",    "trzechsetnym", "czterechsetnym",
    "pięćsetnym", "sześćsetnym", "siedemsetnym", "osiemsetnym",  "dziewięćsetnym"};
// Used when tens or units follow, because only the last part of the year is then ordinal: 1905 is
// "tysiąc dziewięćset piątym".
constexpr std::array<std::string_view, 10> kHundredsCardinal = {
    "",        "sto",      "dwieście",  "trzysta",  "czterysta",
    "pięćset", "sześćset", "siedemset", "osiemset", "dziewięćset"};
// The first two places are empty because numbers below 20 come whole from `kUnitsOrdinal`.
constexpr std::array<std::string_view, 10> kTensOrdinal = {"",
                                                           "",
                                                           "dwudziestym",
                                                           "trzydziestym",
                                                           "czterdziestym",
                                                           "pięćdziesiątym",
                                                           "sześćdziesiątym",
                                                           "siedemdziesiątym",
                                                           "osiemdziesiątym",
                                                           "dziewięćdziesiątym"};
// Indexed by 1 to 19; place 0 is not read, as both uses rule out zero first.
constexpr std::array<std::string_view, 20> kUnitsOrdinal = {
    "",           "pierwszym",  "drugim",       "trzecim",     "czwartym",
    "piątym",     "szóstym",    "siódmym",      "ósmym",       "dziewiątym",
    "dziesiątym", "jedenastym", "dwunastym",    "trzynastym",  "czternastym",
    "piętnastym", "szesnastym", "siedemnastym", "osiemnastym", "dziewiętnastym"};

// The year of N1 and N2: only ASCII digits read as a number; other decimal digits match \d
// but are left as written.
std::optional<std::string> year_words_of(std::string_view digits) {
    uint32_t year = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
    // The end check refuses a mix of ASCII and other digits, where parsing stops part of the way.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return year_to_words(year);
}

}  // namespace

std::span<const Abbreviation> abbreviation_table() { return kAbbreviations; }

// Covers 1000 to 2999 and gives nothing for other years. 1984 splits into thousand 1, hundreds 9
// and rest 84: "tysiąc dziewięćset osiemdziesiątym czwartym". 2024 has no hundreds, so that word
// is left out: "dwa tysiące dwudziestym czwartym".
std::optional<std::string> year_to_words(uint32_t y) {
    const uint32_t t = y / 1000, r = y % 1000, h = r / 100, u = r % 100;
    std::string words;
    if (t == 1) {
        words = "tysiąc";
    } else if (t == 2) {
        words = "dwa tysiące";
    } else {
        return std::nullopt;
    }
    // A round thousand is a single ordinal word and replaces the prefix chosen above.
    if (r == 0) return std::string(t == 1 ? "tysięcznym" : "dwutysięcznym");
    if (u == 0) {
        words += ' ';
        words += kHundredsOrdinal[h];
        return words;
    }
    if (r >= 100) {
        words += ' ';
        words += kHundredsCardinal[h];
    }
    words += ' ';
    if (u < 20) {
        words += kUnitsOrdinal[u];
    } else {
        words += kTensOrdinal[u / 10];
        if (u % 10 != 0) {
            words += ' ';
            words += kUnitsOrdinal[u % 10];
        }
    }
    return words;
}

// `normalize_for_speech` picks rows by position, so moving or inserting one means changing the
// indexes there. The first two have no replacement text because theirs is computed.
const std::vector<PatternRow>& init_normalize_patterns() {
    static const std::vector<PatternRow> rows = [] {
        static constexpr PatternSource sources[] = {
            {"(?i)\\b(w|we)\\s+(\\d{4})\\s*(r\\.|roku)", ""},              // N1, computed
            {"(?i)\\b(w|we)\\s+roku\\s+(\\d{4})\\b", ""},                  // N2, computed
            {"\\b(\\d{4})\\s*r\\.(\\s|$)", "$1 roku$2"},                   // N3
            {"(\\d)\\s(\\d{3})\\b", "$1$2"},                               // N4
            {"(\\d+(?:[,.]\\d+)?)\\s*%", "$1 procent"},                    // N5
            {"(\\d+)\\s*[-–]\\s*(\\d+)", "$1 do $2"},                      // N6
            {"\\b(\\d{1,2}):(\\d{2})\\b", "$1 $2"},                        // N7
            {"\\s+[–—]\\s+|\\s+-\\s+", ", "},                              // N8
            {"(\\d+)\\s*x\\s*(\\d+)", "$1 na $2"},                         // N9
            {"\\b(\\d+)\\.(\\d+)\\.(\\d+)\\b", "$1 kropka $2 kropka $3"},  // N10
        };
        return compile_pattern_rows(sources);
    }();
    return rows;
}

const std::vector<AbbreviationPattern>& build_abbreviation_patterns() {
    static const std::vector<AbbreviationPattern> patterns = [] {
        std::vector<AbbreviationPattern> out;
        out.reserve(std::size(kAbbreviations));
        for (const auto& a : kAbbreviations) {
            // A dotted form cannot end in \b, which after a dot would demand a word character; it
            // takes one non-letter or the end of the text instead. A bare form uses \b on both
            // sides, so "5 km" is expanded and "5km" is not.
            const bool dotted = a.written.back() == '.';
            const std::string escaped = regex::escape(a.written);
            std::string pattern = dotted ? "(?i)(^|[^\\p{L}])" + escaped + "(?:[^\\p{L}]|$)"
                                         : "(^|[^\\p{L}])\\b" + escaped + "\\b";
            // The last member is the plain written form with the same case rule, used as a quick
            // test before the full pattern.
            out.push_back({regex::Regex::fixed(pattern), std::string(a.spoken), dotted,
                           regex::Regex::fixed(escaped, dotted ? regex::kCaseless : 0)});
        }
        return out;
    }();
    return patterns;
}

std::string normalize_for_speech(std::string_view text) {
    const auto& rules = init_normalize_patterns();
    std::string s(text);

    // N1: "w 2024 r." / "we 2024 roku" -> words + " roku".
    s = rules[0].pattern.replace_all(s, [](const regex::Match& m, std::string& out) {
        auto words = year_words_of(m.group(2));
        // A year that has no words puts the whole match back. In "w 3024 r." the digits stay, and
        // N3 then still turns "r." into "roku".
        if (!words) {
            out.append(m.str());
            return;
        }
        // Group 1 keeps the preposition as typed, capital included. "w 2024 r." becomes "w dwa
        // tysiące dwudziestym czwartym roku".
        out.append(m.group(1));
        out += ' ';
        out += *words;
        out += " roku";
    });
    // N2: "w roku 1984" -> "w roku " + words.
    s = rules[1].pattern.replace_all(s, [](const regex::Match& m, std::string& out) {
        auto words = year_words_of(m.group(2));
        if (!words) {
            out.append(m.str());
            return;
        }
        out.append(m.group(1));
        out += " roku ";
        out += *words;
    });
    // N3 and N4 (three passes), then N5..N10.
    s = rules[2].pattern.replace_all(s, rules[2].replacement);
    // A match uses up the digits it joins, so the next gap can need another pass: "1 234 567"
    // becomes "1234 567" and then "1234567".
    for (int pass = 0; pass < 3; ++pass) s = rules[3].pattern.replace_all(s, rules[3].replacement);
    // Ranges (N6) must come before dashes (N8): "5 - 10" becomes "5 do 10", and only dashes not
    // between numbers are left to turn into a comma.
    for (std::size_t i = 4; i < rules.size(); ++i)
        s = rules[i].pattern.replace_all(s, rules[i].replacement);

    for (const auto& abbr : build_abbreviation_patterns()) {
        // Most rows do not occur in a given text, and without the literal the full pattern cannot
        // match.
        if (!abbr.literal.is_match(s)) continue;
        s = abbr.pattern.replace_all(s, [&](const regex::Match& m, std::string& out) {
            out.append(m.group(1));
            out.append(abbr.spoken);
            // A bare form ends at \b, which consumes nothing, so there is nothing to put back.
            if (!abbr.dotted) return;
            // The dotted shape consumed one character after the written form, or nothing at the
            // end of the text; in that case the match ends in the form's own ".", which is
            // dropped like a consumed "." would be.
            std::string_view whole = m.str();
            std::size_t pos = whole.size();
            char32_t after = unicode::prev_code_point(whole, pos);
            if (after == U'.' || unicode::is_alphabetic(after)) return;
            // Puts the consumed character back: "itd., a" gives "i tak dalej, a", while "itd." at
            // the end of the text gives "i tak dalej" without a dot.
            out.append(whole.substr(pos));
        });
    }
    return s;
}

}  // namespace varnel
