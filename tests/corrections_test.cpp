// needs:
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/corrections.h"
#include "unicode.h"

namespace {

using qorv::apply_corrections;
using qorv::Dictionary;
using qorv::Pair;

// Builds a Dictionary in a single expression so it can sit inside a table row. With words
// defaulted to empty, pair-only cases omit it, while vocabulary-only cases pass {} for pairs.
Dictionary dict(std::vector<std::pair<std::string, std::string>> pairs,
                std::vector<std::string> words = {}) {
    Dictionary d;
    // Pairs are appended in argument order, which matters: the equal-length row with "abc" and
    // "ABC" expects the first one to win.
    for (auto& [heard, fixed] : pairs) d.pairs.push_back({heard, fixed, 0});
    d.words = std::move(words);
    return d;
}

// Checks the text and the fix count together, because they can move independently. Replacing "kot"
// with "kot" through a pair leaves the text alone yet counts 1, whereas a vocabulary word already
// spelled right counts 0.
TEST(Corrections, Table) {
    struct Row {
        const char* name;
        Dictionary dictionary;
        std::string in, out;
        // Total over both stages. "to dżej son" becomes "to jason" through the pair, then "to
        // Jason" through the vocabulary, giving 2.
        std::uint64_t fixes;
    };
    // Pair rows come first, then vocabulary rows, then the two combined. A pair that cannot
    // compile disables the other pairs too, so "kot" stays unchanged beside "\xff". Vocabulary
    // matching is looser for some words than others: "grafena" is one letter from "Grafana" and is
    // fixed, while "grofeno" differs in three and stays. On a tie the earlier word wins, which is
    // why the Grafana and Grafano rows appear in both orders.
    const std::vector<Row> rows = {
        {"empty dictionary", {}, "Dzień dobry, świecie", "Dzień dobry, świecie", 0},
        {"longer pair wins", dict({{"ai", "AI"}, {"open ai", "OpenAI"}}), "użyj open ai",
         "użyj OpenAI", 1},
        {"shorter pair still applies alone", dict({{"ai", "AI"}, {"open ai", "OpenAI"}}),
         "open ai albo ai", "OpenAI albo AI", 2},
        {"word boundaries", dict({{"kot", "Pies"}}), "kotlet", "kotlet", 0},
        {"caseless, fixed as written", dict({{"kot", "Pies"}}), "Kot, KOT i kot.",
         "Pies, Pies i Pies.", 3},
        {"fixed equal to heard counts", dict({{"kot", "kot"}}), "mój kot", "mój kot", 1},
        {"pattern characters literal", dict({{"node.js", "Node.js"}}), "node.js i nodexjs",
         "Node.js i nodexjs", 1},
        {"plus literal", dict({{"a+b", "A+B"}}), "wzór a+b i aab", "wzór A+B i aab", 1},
        {"heard trimmed", dict({{"  dżej son ", "Jason"}}), "to dżej son", "to Jason", 1},
        {"blank heard skipped", dict({{"  ", "X"}}), "a  b", "a  b", 0},
        {"equal lengths keep dictionary order", dict({{"abc", "pierwszy"}, {"ABC", "drugi"}}),
         "Abc", "pierwszy", 1},
        {"polish case folding", dict({{"łódź", "Łódź"}}), "ŁÓDŹ i łódź", "Łódź i Łódź", 2},
        {"polish letters are word characters", dict({{"żal", "smutek"}}), "żalu żal ażal",
         "żalu smutek ażal", 1},
        {"pattern that cannot compile skips the pairs", dict({{"\xff", "x"}, {"kot", "pies"}}),
         "kot", "kot", 0},
        {"vocabulary exact", dict({}, {"GitHub"}), "mam github", "mam GitHub", 1},
        {"vocabulary already right", dict({}, {"GitHub"}), "mam GitHub", "mam GitHub", 0},
        {"long word distance two", dict({}, {"Kubernetes"}), "kubernetis", "Kubernetes", 1},
        {"long word with ending", dict({}, {"Kubernetes"}), "w kubernetesach", "w Kubernetesach",
         1},
        {"polish ending ów", dict({}, {"Kubernetes"}), "klastrów kubernetesów",
         "klastrów Kubernetesów", 1},
        {"plain word equal keys", dict({}, {"docker"}), "doker dokker dockerze",
         "docker docker dockerze", 2},
        {"short word needs equal keys", dict({}, {"Jira"}), "jiry jyra", "jiry Jira", 1},
        {"polish word with ending", dict({}, {"Wrocław"}), "we wrocławie", "we Wrocławie", 1},
        {"distance one for short capital words", dict({}, {"Grafana"}), "grafena grofeno",
         "Grafana grofeno", 1},
        {"protected tokens", dict({}, {"MAIL", "BLOK", "Kart"}), "mail Blok KART", "mail Blok KART",
         0},
        {"tokens of three characters stay", dict({}, {"API"}), "api", "api", 0},
        {"hyphen inside a token", dict({}, {"E-mail"}), "wyślij e-mail", "wyślij E-mail", 1},
        {"apostrophes inside a token", dict({}, {"Rock'n'Roll"}), "rock'n'roll!", "Rock'n'Roll!",
         1},
        {"leading hyphen is not in the token", dict({}, {"ABCD"}), "-abcd", "-ABCD", 1},
        {"tie keeps the earlier word", dict({}, {"Grafana", "Grafano"}), "grafani", "Grafana", 1},
        {"tie keeps the earlier word, swapped", dict({}, {"Grafano", "Grafana"}), "grafani",
         "Grafano", 1},
        {"strictly nearer later word wins", dict({}, {"Grafano", "Grafani"}), "grafanii", "Grafani",
         1},
        {"exact discards an earlier approximate", dict({}, {"Grafana", "GRAFANI"}), "grafani",
         "GRAFANI", 1},
        {"blank vocabulary words skipped", dict({}, {"  ", " GitHub "}), "github", "GitHub", 1},
        {"pairs then vocabulary", dict({{"dżej son", "jason"}}, {"Jason"}), "to dżej son",
         "to Jason", 2},
        {"text between tokens kept", dict({}, {"GitHub"}), "  github,\t(github)  ",
         "  GitHub,\t(GitHub)  ", 2},
    };
    for (const auto& row : rows) {
        // Adds the row name to failure messages; without it, a failing expectation would not say
        // which case broke.
        SCOPED_TRACE(row.name);
        auto got = apply_corrections(row.dictionary, row.in);
        // An exact comparison, so spaces, tabs and punctuation between tokens must survive too.
        EXPECT_EQ(got.text, row.out);
        EXPECT_EQ(got.fixes, row.fixes);
    }
}

// Pins the exact keys, since vocabulary matching relies on them: "dokker" matches "docker" because
// both reduce to "doker".
TEST(Corrections, PhoneticKey) {
    struct Row {
        const char* name;
        std::string in, key;
    };
    // Order of steps shows in "co-op": its two o's are not adjacent in the input, so they do not
    // become "u" as in "boot", but they do collapse to one once the hyphen is gone, giving "kop".
    // Polish letters are lowercased without losing their diacritics.
    const std::vector<Row> rows = {
        {"ph and doubled letters", "Philipp", "filip"},
        {"qu and ck", "Quick", "kvik"},
        {"capitals", "GitHub", "github"},
        {"ck", "Jackson", "jakson"},
        {"collapse across a dropped hyphen", "co-op", "kop"},
        {"ee oo ea", "keepboot bean", "kipbutben"},
        {"folds", "Xawery", "saveri"},
        {"polish letters kept", "ŻÓŁĆ", "żółć"},
        {"polish word", "Szczecin", "szkzekin"},
        {"digits kept", "Ładny 2024", "ładni2024"},
        {"punctuation dropped", "rock'n’roll", "roknrol"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::phonetic_key(row.in), row.key);
    }
}

// Distance is measured on decoded code points, so a Polish letter costs one edit although it takes
// two bytes in UTF-8.
TEST(Corrections, LevenshteinCountsCodePoints) {
    // Decodes UTF-8 into one element per code point, the form passed to levenshtein.
    auto u32 = [](std::string_view s) {
        std::u32string out;
        for (auto [o, cp] : unicode::code_points(s)) out.push_back(cp);
        return out;
    };
    struct Row {
        const char* name;
        std::string a, b;
        std::size_t d;
    };
    // "żółw" to "zolw" takes three substitutions; counted over bytes it would be 6. "kitten" to
    // "sitting" takes two substitutions and one insertion.
    const std::vector<Row> rows = {
        {"equal", "kot", "kot", 0},
        {"empty", "", "abc", 3},
        {"polish letters one each", "żółw", "zolw", 3},
        {"insert delete substitute", "kitten", "sitting", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::levenshtein(u32(row.a), u32(row.b)), row.d);
        // Swapping the arguments must give the same distance, which also puts the empty string on
        // each side in turn.
        EXPECT_EQ(qorv::levenshtein(u32(row.b), u32(row.a)), row.d);
    }
}

}  // namespace
