// needs:
#include "unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Unicode, CaseMappingOfTexts) {
    struct Row {
        const char* name;
        std::string in, lower, upper, folded;
    };
    const Row rows[] = {
        {"polish", "ŁÓDŹ Żółć", "łódź żółć", "ŁÓDŹ ŻÓŁĆ", "łódź żółć"},
        {"ascii", "GitHub", "github", "GITHUB", "github"},
        {"sharp s grows when upper-cased", "Straße", "straße", "STRASSE", "strasse"},
        {"final sigma", "ΟΔΟΣ", "οδος", "ΟΔΟΣ", "οδοσ"},
        {"empty", "", "", "", ""},
        {"ill-formed bytes pass through",
         std::string("A\xFF"
                     "B"),
         std::string("a\xFF"
                     "b"),
         std::string("A\xFF"
                     "B"),
         std::string("a\xFF"
                     "b")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unicode::to_lower(row.in), row.lower);
        EXPECT_EQ(unicode::to_upper(row.in), row.upper);
        EXPECT_EQ(unicode::fold_case(row.in), row.folded);
    }
}

TEST(Unicode, CharacterClasses) {
    struct Row {
        const char* name;
        char32_t cp;
        bool letter, mark, digit, connector, alphabetic, space, word;
    };
    const Row rows[] = {
        {"latin letter", U'ł', true, false, false, false, true, false, true},
        {"combining acute", U'\u0301', false, true, false, false, false, false, true},
        {"arabic-indic digit", U'\u0663', false, false, true, false, false, false, true},
        {"superscript two is no decimal digit", U'\u00B2', false, false, false, false, false, false,
         false},
        {"underscore", U'_', false, false, false, true, false, false, true},
        {"undertie", U'\u203F', false, false, false, true, false, false, true},
        {"roman numeral is alphabetic, not a letter", U'\u2160', false, false, false, false, true,
         false, false},
        {"no-break space", U'\u00A0', false, false, false, false, false, true, false},
        {"line feed", U'\n', false, false, false, false, false, true, false},
        {"mongolian vowel separator is no white space", U'\u180E', false, false, false, false,
         false, false, false},
        {"hyphen", U'-', false, false, false, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unicode::is_letter(row.cp), row.letter);
        EXPECT_EQ(unicode::is_mark(row.cp), row.mark);
        EXPECT_EQ(unicode::is_digit(row.cp), row.digit);
        EXPECT_EQ(unicode::is_connector_punctuation(row.cp), row.connector);
        EXPECT_EQ(unicode::is_alphabetic(row.cp), row.alphabetic);
        EXPECT_EQ(unicode::is_white_space(row.cp), row.space);
        EXPECT_EQ(unicode::is_word_char(row.cp), row.word);
    }
    EXPECT_TRUE(unicode::is_upper(U'Ż'));
    EXPECT_TRUE(unicode::is_lower(U'ż'));
    EXPECT_EQ(unicode::to_lower(U'Ż'), U'ż');
    EXPECT_EQ(unicode::to_upper(U'ß'), U'ß');  // no one-to-one upper case
}

TEST(Unicode, Iteration) {
    std::string s = std::string("aż") + "\xE2\x82" + "€" + "😀";  // a truncated sequence inside
    std::vector<std::pair<std::size_t, char32_t>> seen;
    for (auto [offset, cp] : unicode::code_points(s)) seen.emplace_back(offset, cp);
    const std::vector<std::pair<std::size_t, char32_t>> want = {
        {0, U'a'}, {1, U'ż'}, {3, unicode::kReplacementChar}, {5, U'€'}, {8, U'😀'}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(unicode::code_point_count(s), 5u);
    EXPECT_FALSE(unicode::is_valid_utf8(s));
    EXPECT_TRUE(unicode::is_valid_utf8("zażółć"));

    std::size_t pos = s.size();
    EXPECT_EQ(unicode::prev_code_point(s, pos), U'😀');
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(unicode::prev_code_point(s, pos), U'€');

    std::string out;
    for (char32_t cp : {U'Ł', U'x', char32_t(0xD800), U'😀'}) unicode::append_utf8(out, cp);
    EXPECT_EQ(out, "Łx\xEF\xBF\xBD😀");
}

// The one check every reader of outside bytes uses (JSON files, switches, archive paths).
TEST(Unicode, Utf8ValidityTable) {
    struct Row {
        const char* name;
        std::string s;
        bool valid;
    };
    const Row rows[] = {
        {"empty", "", true},
        {"ascii", "abc", true},
        {"nul byte inside", std::string("a\0b", 3), true},
        {"polish", "zażółć", true},
        {"three bytes", "\xe2\x82\xac", true},
        {"four bytes", "\xf0\x9f\x98\x80", true},
        {"last code point", "\xf4\x8f\xbf\xbf", true},
        {"lone continuation", "\x80", false},
        {"truncated", "\xc5", false},
        {"truncated four bytes", "\xf0\x9f\x98", false},
        {"continuation missing inside", "\xc5x", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x80\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"low surrogate", "\xed\xbf\xbf", false},
        {"beyond unicode", "\xf4\x90\x80\x80", false},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
        {"byte ff", "ok\xff", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unicode::is_valid_utf8(row.s), row.valid);
    }
}

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
    struct Row {
        const char* name;
        std::string in, out;
    };
    const Row rows[] = {
        {"ascii", "  a b \t\n", "a b"},
        {"no-break and ideographic spaces", "\u00A0\u3000słowo\u2003", "słowo"},
        {"only spaces", " \u00A0 ", ""},
        {"nothing to trim", "x", "x"},
        {"mongolian vowel separator stays", "\u180Ex", "\u180Ex"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(unicode::trim(row.in), row.out);
    }
}

}  // namespace
