// needs:
#include "pronunciation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "normalize.h"
#include "text.h"

namespace {

using varnel::DictEntry;

// Matching ignores case and takes whole words, and the say replaces the word even when the two
// differ only in case, as "git" becoming "Git" shows. Letters, combining marks and connector
// punctuation after a word keep it from matching, while a superscript digit does not.
TEST(ApplyDictEntrys, BuiltInLexicon) {
    struct Row {
        const char* name;
        std::string in, out;
    };
    const std::vector<Row> rows = {
        {"sentence", "Wgraj JSON przez API na GitHub", "Wgraj dżejson przez a pe i na Githab"},
        {"any case", "json Json", "dżejson dżejson"},
        {"longest whole word", "Cloudflare i Cloud", "Klałdfler i Klałd"},
        {"inflected form matches nothing", "GitHubie i Gitem", "GitHubie i Gitem"},
        {"Git keeps its own case", "git", "Git"},
        {"both spellings", "e-mail, email, Whisper, Wispr", "imejl, imejl, Łisper, Łisper"},
        {"phrase", "nasz Landing Page", "nasz lending pejdż"},
        {"dotted word", "Next.js", "Nekst dżej es"},
        {"combining mark continues the word", "Node\u0301", "Node\u0301"},
        {"connector punctuation continues the word", "API\u203Fx API_x", "API\u203Fx API_x"},
        {"superscript digit ends the word", "API\u00B2", "a pe i\u00B2"},
        {"empty text", "", ""},
    };
    const auto lexicon = varnel::default_lexicon();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(varnel::apply_pronunciations(row.in, lexicon), row.out);
    }
}

// Each word goes through the whole lexicon, not just its own entry, so an entry hidden by another
// one with the same lower-case form and a different say fails here.
TEST(ApplyDictEntrys, EachLexiconWordGivesItsSay) {
    const auto lexicon = varnel::default_lexicon();
    // A fatal check, because the fixed index 48 below must not be read from a shorter list.
    ASSERT_EQ(lexicon.size(), 61u);
    EXPECT_EQ(lexicon.front(), (DictEntry{"Breakdance", "Brejkdens"}));
    EXPECT_EQ(lexicon[48], (DictEntry{"landing page", "lending pejdż"}));
    EXPECT_EQ(lexicon.back(), (DictEntry{"Multisite", "Maltisajt"}));
    std::set<std::string> words;
    for (const auto& e : lexicon) {
        SCOPED_TRACE(e.word);
        words.insert(e.word);
        EXPECT_EQ(varnel::apply_pronunciations(e.word, lexicon), e.say);
    }
    // Equal sizes mean that no word is listed twice in exactly the same spelling.
    EXPECT_EQ(words.size(), lexicon.size());
}

TEST(ApplyDictEntrys, UserLists) {
    struct Row {
        const char* name;
        std::vector<DictEntry> entries;
        std::string in, out;
    };
    // A word edge is a change between word and non-word characters. After the plus of "ABC+" there
    // is one in "ABC+x" but none before a space, which is also why "(C++)" stays as it is. The
    // untrimmed say " a pe i " adds its own blanks to those of the text, giving two spaces after
    // "to".
    const std::vector<Row> rows = {
        {"Polish upper and lower case hit one entry",
         {{"Łódź", "Wudź"}},
         "ŁÓDŹ i łódź",
         "Wudź i Wudź"},
        {"word is trimmed, say is not", {{"  API  ", " a pe i "}}, "to API.", "to  a pe i ."},
        {"non-word end needs a word character after it",
         {{"ABC+", "abc plus"}},
         "ABC+x ABC+ x",
         "abc plusx ABC+ x"},
        {"later entry wins among same lower-case forms",
         {{"AI", "aj"}, {"ai", "a i"}},
         "AI ai Ai",
         "a i a i a i"},
        {"longer entry wins",
         {{"landing", "lending"}, {"landing page", "lending pejdż"}},
         "landing page landing",
         "lending pejdż lending"},
        {"say is literal", {{"x", "$1\\0${0}"}}, "a x b", "a $1\\0${0} b"},
        {"empty say deletes", {{"ehm", ""}}, "no ehm tak", "no  tak"},
        {"metacharacters in words",
         {{"C++", "ce plus plus"}, {"a.b", "ab"}},
         "(C++) axb a.b",
         "(C++) axb ab"},
        {"empty list", {}, "API", "API"},
        {"blank words only", {{"  ", "x"}, {"", "y"}}, "a  b", "a  b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(varnel::apply_pronunciations(row.in, row.entries), row.out);
    }
}

// Refusal is all or nothing. The API entry would match on its own, yet it is not applied either,
// so the caller gets the input back and not a half-replaced text.
TEST(ApplyDictEntrys, RefusedPatternLeavesTextUnchanged) {
    // Far past what one compiled pattern can hold.
    std::vector<DictEntry> many;
    for (int i = 0; i < 40000; ++i) many.push_back({"słowo" + std::to_string(i), "x"});
    many.push_back({"API", "a pe i"});
    EXPECT_EQ(varnel::apply_pronunciations("API słowo7", many), "API słowo7");
}

// The whole preparation on a long text gives the same as on each of its paragraphs.
TEST(TextPreparation, LongInputMatchesParagraphByParagraph) {
    const std::string paragraph =
        "## Raport z 2024 r.\n\nW 2024 r. firma wdrożyła **nowy** `backend` na GitHub, "
        "m.in. z Docker i Cloudflare. Koszt: 1 250 000 zł, wzrost o 12,5 %, np. w dniach 10-20 "
        "o 14:30. Zobacz [opis](https://example.com/raport) i wersję 1.2.3 - ok. 5 km dalej.\n"
        "- ekran 1920x1080\n- ŁÓDŹ i JSON\n> w roku 1984 było zimno";
    const auto lexicon = varnel::default_lexicon();
    // The order matters: markdown marks go first, then numbers and abbreviations are written out,
    // and the lexicon sees the finished words.
    auto prepare = [&](const std::string& t) {
        return varnel::apply_pronunciations(varnel::normalize_for_speech(varnel::strip_markdown(t)),
                                            lexicon);
    };
    const std::string one = prepare(paragraph);
    std::string text, expected;
    std::size_t words = 0;
    // Each round counts a flat 60 words, so the loop ends after 1667 copies, at 100020.
    while (words < 100000) {
        if (!text.empty()) {
            // Copies are parted by a blank line in the input but by a single newline in the
            // result, since the preparation folds the blank line.
            text += "\n\n";
            expected += '\n';
        }
        text += paragraph;
        expected += one;
        words += 60;
    }
    EXPECT_EQ(prepare(text), expected);
}

}  // namespace
