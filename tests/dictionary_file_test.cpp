// needs:
#include <gtest/gtest.h>

#include "records/dictionary_file.h"
#include "records/settings_json.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using qorv::Settings;

// Checks how the dictionary is exported to JSON and merged back, first through the plain functions
// and then through the action that asks a callback for the path. An import parses the file, adds
// what is new to the settings, saves them in the data folder and returns a message for the user. A
// merge never changes existing entries, and imported pairs start with zero uses. A file that
// cannot be parsed changes nothing, whereas a failed save leaves the merge in memory. This
// function supplies the baseline for most tests: two pairs, two words and one pronunciation.
Settings small_settings() {
    Settings s = qorv::default_settings();
    s.dictionary.pairs = {{"git hub", "GitHub", 5}, {"źle", "dobrze", 1}};
    s.dictionary.words = {"QORV", "commit"};
    s.reader.dictionary = {{"API", "a pe i"}};
    return s;
}

TEST(DictionaryFile, ExportLayoutAndMessage) {
    testutil::TempDir dir;
    Settings s = small_settings();
    EXPECT_EQ(qorv::export_dictionary(s, dir / "d.json"), "Zapisano: 2 poprawek, 2 słów, 1 wymów.");
    // Compared byte for byte, which fixes the key order, the two-space indent, the unescaped
    // Polish letters and the absence of a final newline.
    EXPECT_EQ(testutil::read_file(dir / "d.json"),
              "{\n"
              "  \"pairs\": [\n"
              "    {\n"
              "      \"heard\": \"git hub\",\n"
              "      \"fixed\": \"GitHub\",\n"
              "      \"uses\": 5\n"
              "    },\n"
              "    {\n"
              "      \"heard\": \"źle\",\n"
              "      \"fixed\": \"dobrze\",\n"
              "      \"uses\": 1\n"
              "    }\n"
              "  ],\n"
              "  \"words\": [\n"
              "    \"QORV\",\n"
              "    \"commit\"\n"
              "  ],\n"
              "  \"pronunciation\": [\n"
              "    {\n"
              "      \"word\": \"API\",\n"
              "      \"say\": \"a pe i\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(DictionaryFile, EmptyExport) {
    testutil::TempDir dir;
    Settings s = qorv::default_settings();
    s.dictionary = {};
    s.reader.dictionary.clear();
    EXPECT_EQ(qorv::export_dictionary(s, dir / "d.json"), "Zapisano: 0 poprawek, 0 słów, 0 wymów.");
    // Empty lists are written as [] and their keys are kept.
    EXPECT_EQ(testutil::read_file(dir / "d.json"),
              "{\n  \"pairs\": [],\n  \"words\": [],\n  \"pronunciation\": []\n}");
}

TEST(DictionaryFile, ReimportChangesNothing) {
    testutil::TempDir dir;
    Settings s = qorv::default_settings();
    // rfind with position 0 is a starts-with test. The counts are left out because they depend on
    // the default settings.
    ASSERT_EQ(qorv::export_dictionary(s, dir / "d.json").rfind("Zapisano: ", 0), 0u);
    const Settings before = s;
    EXPECT_EQ(qorv::import_dictionary(s, dir / "d.json", dir / "data"),
              "Dodano: 0 poprawek, 0 słów, 0 wymów. To, co już było, zostało bez zmian.");
    // Compares the whole settings, so use counts must survive a re-import as well.
    EXPECT_EQ(s, before);
}

TEST(DictionaryFile, MergeRules) {
    struct Row {
        const char* name;
        std::string file;
        qorv::MergeCounts added;
        // This and the two lists below hold the complete expected result, not just the additions,
        // so a changed or reordered old entry fails too.
        std::vector<qorv::Pair> pairs;
        std::vector<std::string> words;
        std::vector<qorv::DictEntry> pronunciation;
    };
    const Settings base = small_settings();
    const auto& bp = base.dictionary.pairs;
    const auto& bw = base.dictionary.words;
    const auto& be = base.reader.dictionary;
    // Appends to a copy of the base list, because the merge puts new entries after the old ones in
    // file order.
    auto with_pairs = [&](std::vector<qorv::Pair> more) {
        auto v = bp;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    auto with_words = [&](std::vector<std::string> more) {
        auto v = bw;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // Words are compared exactly: "commit" is known, "Commit" is new and the second "push" is a
    // repeat, so two are added. Pairs are matched on heard, ignoring case for ASCII letters only:
    // "GIT HUB" is known, but "ŹLE" is new since Ź does not fold to ź. Entries added from the same
    // file count as known, so "NOWY" is dropped after "nowy". A pair of empty strings is still
    // accepted. Pairs may be objects or arrays, and their uses become 0.
    const Row rows[] = {
        {"only words",
         R"({"words": ["commit", "Commit", "push", "push"]})",
         {0, 2, 0},
         bp,
         with_words({"Commit", "push"}),
         be},
        {"pair differing in ASCII case is known",
         R"({"pairs": [{"heard": "GIT HUB", "fixed": "x"}]})",
         {0, 0, 0},
         bp,
         bw,
         be},
        {"pair differing in a Polish letter's case is new",
         R"({"pairs": [{"heard": "ŹLE", "fixed": "x", "uses": 9}]})",
         {1, 0, 0},
         with_pairs({{"ŹLE", "x", 0}}),
         bw,
         be},
        {"pairs added earlier count",
         R"({"pairs": [["nowy", "a", 3], ["NOWY", "b"], ["", ""]]})",
         {2, 0, 0},
         with_pairs({{"nowy", "a", 0}, {"", "", 0}}),
         bw,
         be},
        {"pronunciations",
         R"({"pronunciation": [{"word": "api", "say": "x"}, {"word": "JSON", "say": "dżejson"}], "x": 1})",
         {0, 0, 1},
         bp,
         bw,
         [&] {
             // "api" matches the existing "API", which keeps its "a pe i", so only JSON is
             // appended. The unknown key "x" in this file is ignored.
             auto v = be;
             v.push_back({"JSON", "dżejson"});
             return v;
         }()},
        {"nothing", "{}", {0, 0, 0}, bp, bw, be},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = qorv::deserialize_dictionary_file(row.file);
        ASSERT_TRUE(parsed) << parsed.error;
        // Each row merges into its own copy, so additions do not carry over to the next row.
        Settings s = base;
        const auto added = qorv::merge_dictionary_file(s, *parsed.value);
        EXPECT_EQ(added.pairs, row.added.pairs);
        EXPECT_EQ(added.words, row.added.words);
        EXPECT_EQ(added.pronunciations, row.added.pronunciations);
        EXPECT_EQ(s.dictionary.pairs, row.pairs);
        EXPECT_EQ(s.dictionary.words, row.words);
        EXPECT_EQ(s.reader.dictionary, row.pronunciation);
    }
}

TEST(DictionaryFile, ImportSavesTheSettings) {
    testutil::TempDir dir;
    testutil::write_file(dir / "in.json", R"({"words": ["nowe"], "pairs": [["a", "b", 7]]})");
    Settings s = small_settings();
    EXPECT_EQ(qorv::import_dictionary(s, dir / "in.json", dir / "data"),
              "Dodano: 1 poprawek, 1 słów, 0 wymów. To, co już było, zostało bez zmian.");
    // The test never creates the data folder, so the import has to do that before it can save.
    auto saved = qorv::deserialize_settings(testutil::read_file(dir / "data/settings.json"));
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ(*saved.value, s);
    // The file gives this pair 7 uses, but it arrives with 0.
    EXPECT_EQ(s.dictionary.pairs.back(), (qorv::Pair{"a", "b", 0}));
}

TEST(DictionaryFile, FailuresLeaveTheSettings) {
    struct Row {
        const char* name;
        const char* content;  // nullptr: no file
        std::string message;
    };
    // Messages give the column where reading stopped. In the "key twice" row the second "words"
    // fills columns 15 to 21, so 21 is its closing quote. The pair without fixed comes with a
    // valid word, "nowe", which must not be merged either: the whole file has to parse before
    // anything is added.
    const Row rows[] = {
        {"not JSON", "słownik",
         "Nie udało się: syntax error while parsing value - invalid literal; last read: 's' at "
         "line 1 column 1"},
        {"pair without fixed", R"({"pairs": [{"heard": "x"}], "words": ["nowe"]})",
         "Nie udało się: missing field `fixed` at line 1 column 24"},
        {"key twice", R"({"words": [], "words": []})",
         "Nie udało się: duplicate field `words` at line 1 column 21"},
        {"wrong type", R"({"words": "x"})",
         "Nie udało się: invalid type: string \"x\", expected a sequence at line 1 column 13"},
        {"text after", R"({} x)", "Nie udało się: trailing characters at line 1 column 4"},
        {"no file", nullptr, "Nie udało się: in.json: No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::TempDir dir;
        if (row.content) testutil::write_file(dir / "in.json", row.content);
        Settings s = small_settings();
        EXPECT_EQ(qorv::import_dictionary(s, dir / "in.json", dir / "data"), row.message);
        EXPECT_EQ(s, small_settings());
        // A failed import must not write settings, not even unchanged ones.
        EXPECT_FALSE(fs::exists(dir / "data/settings.json"));
    }
}

TEST(DictionaryFile, FailedSaveKeepsTheMerge) {
    testutil::TempDir dir;
    testutil::write_file(dir / "in.json", R"({"words": ["nowe"]})");
    // A plain file takes the name of the data folder, so settings.json cannot be created inside
    // it.
    testutil::write_file(dir / "data", "not a folder");
    Settings s = small_settings();
    const std::string message = qorv::import_dictionary(s, dir / "in.json", dir / "data");
    // Only the prefix is checked, and the full message is printed if that fails.
    EXPECT_EQ(message.rfind("Nie udało się: ", 0), 0u) << message;
    // The word stays in memory although saving failed, unlike after a parse error, where the
    // settings are untouched.
    EXPECT_EQ(s.dictionary.words.back(), "nowe");
}

TEST(DictionaryFile, FailedExportIsReported) {
    testutil::TempDir dir;
    // The export does not create a missing parent folder. It reports an error that names only the
    // file, not its path.
    const std::string message =
        qorv::export_dictionary(small_settings(), dir / "missing-folder" / "d.json");
    EXPECT_EQ(message.rfind("Nie udało się: d.json: ", 0), 0u) << message;
}

}  // namespace

#include "pages/dictionary_action.h"

namespace {

// The state is built from a copy, so tests can compare its settings with a fresh small_settings()
// afterwards.
std::shared_ptr<qorv::AppState> state_with(const Settings& s) {
    qorv::AppStateInputs in;
    in.settings = s;
    return qorv::make_app_state(std::move(in));
}

TEST(DictionaryAction, CancelledDialogChangesNothing) {
    testutil::TempDir dir;
    auto state = state_with(small_settings());
    std::vector<bool> asked;
    // The return type is spelled out because a lambda returning only std::nullopt would otherwise
    // have the type nullopt_t. The recorded flags show that the callback is told whether it is
    // picking for export or import.
    auto cancel = [&](bool export_file) -> std::optional<fs::path> {
        asked.push_back(export_file);
        return std::nullopt;
    };
    EXPECT_EQ(qorv::export_or_import_dictionary(*state, true, cancel, dir / "data"), std::nullopt);
    EXPECT_EQ(qorv::export_or_import_dictionary(*state, false, cancel, dir / "data"), std::nullopt);
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_EQ(state->settings.snapshot(), small_settings());
    // A cancelled import must return before the save, which would have created this folder.
    EXPECT_FALSE(fs::exists(dir / "data"));
}

TEST(DictionaryAction, ExportThenImportIntoAnotherState) {
    testutil::TempDir dir;
    auto from = state_with(small_settings());
    // Ignores the flag and gives the same path both times, so the import reads exactly what the
    // export wrote.
    auto pick = [&](bool) -> std::optional<fs::path> { return dir / "slownik.json"; };
    EXPECT_EQ(qorv::export_or_import_dictionary(*from, true, pick, dir / "a"),
              "Zapisano: 2 poprawek, 2 słów, 1 wymów.");

    Settings other = qorv::default_settings();
    // Emptied so that nothing from the file is already known and the import reports the same
    // counts as the export: 2, 2 and 1.
    other.dictionary = {};
    other.reader.dictionary.clear();
    auto into = state_with(other);
    EXPECT_EQ(qorv::export_or_import_dictionary(*into, false, pick, dir / "b"),
              "Dodano: 2 poprawek, 2 słów, 1 wymów. To, co już było, zostało bez zmian.");
    const Settings merged = into->settings.snapshot();
    EXPECT_EQ(merged.dictionary.words, small_settings().dictionary.words);
    // The exported file carries 5 and 1 uses. Both come in as 0, so pairs is the one list that
    // differs from the source.
    EXPECT_EQ(merged.dictionary.pairs,
              (std::vector<qorv::Pair>{{"git hub", "GitHub", 0}, {"źle", "dobrze", 0}}));
    EXPECT_EQ(merged.reader.dictionary, small_settings().reader.dictionary);
    // The settings are saved under "b", the folder given to the import, and must match the state
    // in memory.
    auto saved = qorv::deserialize_settings(testutil::read_file(dir / "b/settings.json"));
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ(*saved.value, merged);
}

}  // namespace
