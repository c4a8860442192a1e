// needs:
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "pcre_regex.h"

namespace {

regex::Regex re(std::string_view p, uint32_t opts = 0) {
    auto r = regex::Regex::compile(p, opts);
    if (auto* e = std::get_if<regex::Error>(&r)) ADD_FAILURE() << p << ": " << e->message;
    return std::move(std::get<regex::Regex>(r));
}

TEST(Regex, TemplateReplacement) {
    struct Row {
        const char* name;
        std::string pattern, tmpl, in, out;
        uint32_t opts = 0;
    };
    const std::vector<Row> rows = {
        {"groups", "(\\d+)-(\\d+)", "$1 do $2", "10-20 i 3-4", "10 do 20 i 3 do 4"},
        {"unset group is empty", "(a)|(b)", "[$1$2]", "ab", "[a][b]"},
        {"braces and dollar", "(x)", "${1}1$$", "x", "x1$"},
        {"missing group is empty", "(x)", "$7.", "x", "."},
        {"lone dollar copied", "x", "$", "x", "$"},
        {"non-overlapping left to right", "aa", "b", "aaaaa", "bba"},
        {"empty matches between characters", "", "-", "ół", "-ó-ł-"},
        {"caseless polish", "łódź", "X", "ŁÓDŹ łódź", "X X", regex::kCaseless},
        {"multiline anchors", "^-\\s*", "", "- a\n- b\n-", "a\nb\n", regex::kMultiline},
        {"dot stops at line feed", "a.b", "X", "a\nb a-b", "a\nb X"},
        {"dot-all", "a.b", "X", "a\nb", "X", regex::kDotAll},
        {"dollar only at the very end", "x$", "X", "x\n", "x\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(re(row.pattern, row.opts).replace_all(row.in, row.tmpl), row.out);
    }
}

TEST(Regex, UnicodeWordAndSpaceClasses) {
    struct Row {
        const char* name;
        std::string pattern, in;
        bool matches;
    };
    const std::vector<Row> rows = {
        {"combining mark is part of a word", "\\bcafe\\b", "cafe\u0301", false},
        {"undertie joins words", "\\bAPI\\b", "API\u203Fx", false},
        {"superscript digit is not a word character", "\\bkm\\b", "10 km\u00B2", true},
        {"arabic-indic digit is a word character", "\\bx\\b", "x\u0663", false},
        {"no-break space is white space", "1\\s2", "1\u00A02", true},
        {"mongolian vowel separator is not", "1\\s2", "1\u180E2", false},
        {"\\S stops at no-break space", "^a\\S+$", "ab\u00A0", false},
        {"\\w in a class", "^[\\w]+$", "e\u0301_\u203F", true},
        {"\\d takes any decimal digit", "^\\d+$", "\u0661\u0662", true},
        {"\\B inside a word", "a\\Bb", "ab", true},
        {"escaped backslash is not a class", "\\\\b", "\\b", true},
        {"quoted text is literal", "\\Q\\b\\E", "\\b", true},
        {"ill-formed bytes never match", "^.$", "\xFF", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(re(row.pattern).is_match(row.in), row.matches);
    }
}

TEST(Regex, CallbackReplacementAndIllFormedInput) {
    auto digits = re("\\d+");
    std::string in = std::string("a1\xFF") + "22b";
    std::string out = digits.replace_all(in, [](const regex::Match& m, std::string& o) {
        o += "<" + std::to_string(m.str().size()) + ">";
    });
    EXPECT_EQ(out, std::string("a<1>\xFF") + "<2>b");

    // A replacement text is taken literally.
    EXPECT_EQ(re("x").replace_all_literal("axb", "$1\\"), "a$1\\b");

    std::vector<std::string> found;
    re("\\p{L}+").for_each_match("raz, dwa; trzy", [&](const regex::Match& m) {
        found.emplace_back(m.str());
        return found.size() < 2;
    });
    EXPECT_EQ(found, (std::vector<std::string>{"raz", "dwa"}));

    auto m = re("(a)(x)?(b)").find("--ab", 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start(), 2u);
    EXPECT_EQ(m->size(), 4u);
    EXPECT_FALSE(m->matched(2));
    EXPECT_EQ(m->group(3), "b");
    EXPECT_EQ(re("(a)(b)?").group_count(), 2u);
}

TEST(Regex, EscapeMatchesOnlyItself) {
    const std::string words[] = {"m.in.", "a+b*c?", "(x)[y]{z}", "^$|\\", "Next.js", "ABC+", "ł ó"};
    for (const auto& w : words) {
        SCOPED_TRACE(w);
        auto r = re("^" + regex::escape(w) + "$");
        EXPECT_TRUE(r.is_match(w));
        EXPECT_FALSE(r.is_match(w + "x"));
    }
    EXPECT_FALSE(re(regex::escape("m.in.")).is_match("mxinx"));
}

TEST(Regex, CompileErrorIsAValue) {
    auto r = regex::Regex::compile("(a");
    ASSERT_TRUE(std::holds_alternative<regex::Error>(r));
    EXPECT_NE(std::get<regex::Error>(r).message.find("offset"), std::string::npos);
}

}  // namespace
