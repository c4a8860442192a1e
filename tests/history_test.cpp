// needs:
#include <gtest/gtest.h>

#include <limits>

#include "log_capture.h"
#include "records/history.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using qorv::Entry;

// The texts hold what JSON has to escape (quotes, a backslash, a line break, a tab) and letters of
// several bytes. The time also names the recording, so entries with different times differ in two
// members.
Entry sample(std::uint64_t at) {
    Entry e;
    e.at = at;
    e.raw = "surowy \"tekst\" \\ z\nłamaniem";
    e.text = "Tekst – gotowy\t✓";
    e.fixes = 2;
    e.audio_secs = 3.5f;
    e.asr_ms = 412;
    e.wav = std::to_string(at) + ".wav";
    e.mode = "Surowy";
    e.ai = "";
    return e;
}

TEST(HistoryFile, CompactLayout) {
    // An empty history is still a valid array, not an empty file.
    EXPECT_EQ(qorv::serialize_history({}), "[]");
    Entry e;
    e.at = 1700000000;
    e.raw = "a";
    e.text = "b\"c";
    e.audio_secs = 12.0f;
    e.mode = "Lekki szlif";
    e.ai = "Gemini";
    const std::vector<Entry> one{e};
    // The order of members is fixed, there are no spaces, a whole length keeps its .0, and an
    // unset recording is written as null.
    EXPECT_EQ(qorv::serialize_history(one),
              R"([{"at":1700000000,"raw":"a","text":"b\"c","fixes":0,"audio_secs":12.0,"asr_ms":0,)"
              R"("wav":null,"mode":"Lekki szlif","ai":"Gemini"}])");
}

TEST(HistoryFile, RoundTripIsExact) {
    std::vector<Entry> entries{sample(3), sample(2), sample(1)};
    // Covers the null recording beside the named ones.
    entries[1].wav.reset();
    // 0.1 has no exact binary form, so the file must hold enough digits to give the same float
    // back.
    entries[2].audio_secs = 0.1f;
    const std::string text = qorv::serialize_history(entries);
    auto back = qorv::deserialize_history(text);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.value, entries);
    // Writing what was read gives the same bytes, so loading and saving leaves a file unchanged.
    EXPECT_EQ(qorv::serialize_history(*back.value), text);
}

TEST(HistoryFile, ReadVariants) {
    // Sets just the six members a file must have; the recording, mode and ai keep their defaults,
    // which is what both an absent member and a null have to give.
    Entry bare;
    bare.at = 5;
    bare.raw = "r";
    bare.text = "t";
    bare.fixes = 1;
    bare.audio_secs = 2.0f;
    bare.asr_ms = 9;
    Entry with_wav = bare;
    with_wav.wav = "5.wav";
    struct Row {
        const char* name;
        const char* text;
        Entry expected;
    };
    // Keys may come in any order, an unknown one is skipped with its nested value, and a whole
    // number serves as a length. The array form goes by position and may end before mode and ai. A
    // recording that is not a plain file name is dropped, while the entry itself stays.
    const Row rows[] = {
        {"optional members absent",
         R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2,"asr_ms":9}])", bare},
        {"nulls",
         R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2.0,"asr_ms":9,"wav":null,"mode":null,"ai":null}])",
         bare},
        {"extra key skipped",
         R"( [ {"asr_ms":9,"new":{"x":[1]},"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2,"wav":"5.wav"} ] )",
         with_wav},
        {"array form", R"([[5,"r","t",1,2.0,9,"5.wav"]])", with_wav},
        {"wav with a separator has no recording",
         R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2,"asr_ms":9,"wav":"../settings.json"}])",
         bare},
        {"wav of dots has no recording",
         R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2,"asr_ms":9,"wav":".."}])", bare},
        {"wav with a drive has no recording",
         R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2,"asr_ms":9,"wav":"C:x.wav"}])",
         bare},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = qorv::deserialize_history(row.text);
        // Stops here on failure, as the lines below read the value.
        ASSERT_TRUE(parsed) << parsed.error;
        ASSERT_EQ(parsed.value->size(), 1u);
        EXPECT_EQ(parsed.value->front(), row.expected);
    }
}

TEST(HistoryFile, BadFiles) {
    struct Row {
        const char* name;
        const char* text;
        const char* error;
    };
    // Columns count from 1: in the repeated key, 13 is the closing quote of the second `at`, and
    // in the null length, 57 is the last letter of null. The short array is told of 9 elements
    // although the form with 7 is read above.
    const Row rows[] = {
        {"entry without asr_ms", R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2}])",
         "missing field `asr_ms` at line 1 column 54"},
        {"key twice", R"([{"at":5,"at":6}])", "duplicate field `at` at line 1 column 13"},
        {"null length", R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":null,"asr_ms":9}])",
         "invalid type: null, expected f32 at line 1 column 57"},
        {"negative time", R"([{"at":-5}])",
         "invalid value: integer `-5`, expected u64 at line 1 column 9"},
        {"object at the top", R"({"at":5})",
         "invalid type: map, expected a sequence at line 1 column 0"},
        {"short array form", R"([[5,"r"]])",
         "invalid length 2, expected struct Entry with 9 elements at line 1 column 7"},
        {"text after", "[] []", "trailing characters at line 1 column 4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = qorv::deserialize_history(row.text);
        EXPECT_FALSE(parsed);
        EXPECT_EQ(parsed.error, row.error);
    }
}

TEST(HistoryFile, NonFiniteLengthIsNotWritten) {
    Entry e = sample(1);
    // JSON has no infinity, and a null in its place would be refused on reading, as the null
    // length above is, and the whole file with it. The length therefore comes back as 0.
    e.audio_secs = std::numeric_limits<float>::infinity();
    const std::vector<Entry> one{e};
    auto back = qorv::deserialize_history(qorv::serialize_history(one));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->front().audio_secs, 0.0f);
}

TEST(HistoryFile, SaveAndLoad) {
    testutil::TempDir dir;
    // The folder does not exist yet: that is an empty history, not an error, and the save below
    // creates it.
    EXPECT_TRUE(qorv::load_history(dir / "data").empty());
    const std::vector<Entry> entries{sample(2), sample(1)};
    ASSERT_TRUE(qorv::save_history(entries, dir / "data"));
    EXPECT_EQ(qorv::load_history(dir / "data"), entries);
    // The temporary file must be gone once the save has succeeded.
    EXPECT_FALSE(fs::exists(dir / "data/history.json.tmp"));
}

TEST(HistoryFile, DamagedFileGivesEmptyHistoryAndStaysUntilTheNextSave) {
    testutil::TempDir dir;
    // One entry without asr_ms is enough to make the whole file unreadable.
    const std::string damaged = R"([{"at":5,"raw":"r","text":"t","fixes":1,"audio_secs":2}])";
    testutil::write_file(dir / "history.json", damaged);
    {
        // Must exist before the load, whose warnings it collects.
        testutil::LogCapture logs("info");
        EXPECT_TRUE(qorv::load_history(dir.path()).empty());
        EXPECT_TRUE(
            logs.any_contains("WARN  qorv_voice] " + (dir / "history.json").string() +
                              " is unreadable (missing field `asr_ms` at line 1 column 54)"))
            << ::testing::PrintToString(logs.matching("unreadable"));
        EXPECT_TRUE(logs.any_contains("using an empty history instead, the file is kept as " +
                                      (dir / "history.json.broken").string()));
    }
    // Loading only copies the damaged file; the original keeps its bytes until a save replaces it.
    EXPECT_EQ(testutil::read_file(dir / "history.json"), damaged);
    EXPECT_EQ(testutil::read_file(dir / "history.json.broken"), damaged);
    const std::vector<Entry> entries{sample(9)};
    ASSERT_TRUE(qorv::save_history(entries, dir.path()));
    EXPECT_EQ(qorv::load_history(dir.path()), entries);
    // The save replaces history.json and leaves the copy alone, so the old contents can still be
    // recovered.
    EXPECT_EQ(testutil::read_file(dir / "history.json.broken"), damaged);
}

TEST(HistoryFile, HundredThousandEntriesLoad) {
    testutil::TempDir dir;
    std::vector<Entry> entries;
    entries.reserve(100000);
    // Times fall by one, so the entries are newest first and no two are the same.
    for (std::uint64_t i = 0; i < 100000; ++i) entries.push_back(sample(1800000000 - i));
    ASSERT_TRUE(qorv::save_history(entries, dir.path()));
    const auto loaded = qorv::load_history(dir.path());
    // A different size ends the test before the entries are compared.
    ASSERT_EQ(loaded.size(), entries.size());
    EXPECT_EQ(loaded, entries);
}

// The newest entries of a file are read without the rest: the cut follows whole entries,
// whatever brackets, braces, quotes and backslashes their texts hold.
TEST(HistoryFile, TheNewestEntriesAreReadApart) {
    std::vector<Entry> entries;
    for (std::uint64_t i = 0; i < 5; ++i) entries.push_back(sample(1800000000 - i));
    // Brackets inside a string must not count towards the nesting, and the escaped quote must not
    // be taken for the end of the string.
    entries[0].text = "} ] { [ \\\" ,";
    // A lone backslash is written as two, so the quote after them does close the string; looking
    // only one character back would miss that.
    entries[1].raw = "\\";
    entries[2].mode = "[{";
    const std::string text = qorv::serialize_history(entries);
    struct Row {
        const char* name;
        std::size_t n;
        std::size_t want;
    } rows[] = {
        {"one", 1, 1}, {"three", 3, 3}, {"all but one", 4, 4}, {"all", 5, 5}, {"more", 9, 5}};
    // Asking for more than there is, 9 of 5, gives the 5 without an error.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto head = qorv::deserialize_history_head(text, r.n);
        ASSERT_TRUE(head) << head.error;
        EXPECT_EQ(*head.value,
                  std::vector<Entry>(entries.begin(), entries.begin() + std::ptrdiff_t(r.want)));
    }
}

// Start-up's read hands the newest entries of a longer history over first, then returns all.
TEST(HistoryFile, ALongHistoryHandsItsNewestEntriesOverFirst) {
    testutil::TempDir dir;
    std::vector<Entry> entries;
    for (std::uint64_t i = 0; i < 300; ++i) entries.push_back(sample(1800000000 - i));
    ASSERT_TRUE(qorv::save_history(entries, dir.path()));
    // Keeps what each call hands over, so the number of calls can be checked as well.
    std::vector<std::vector<Entry>> heads;
    auto all = qorv::load_history_paged(
        dir.path(), 50, [&](std::vector<Entry> head) { heads.push_back(std::move(head)); });
    ASSERT_EQ(heads.size(), 1u);
    // The first 50 come again in the returned 300, so a caller has to replace the early page, not
    // append to it.
    EXPECT_EQ(heads[0], std::vector<Entry>(entries.begin(), entries.begin() + 50));
    EXPECT_EQ(all, entries);

    // One no longer than the first page comes in one piece.
    heads.clear();
    // 300 entries with a page of 300 is the limit case: the callback is not called and the result
    // is only returned.
    all = qorv::load_history_paged(
        dir.path(), 300, [&](std::vector<Entry> head) { heads.push_back(std::move(head)); });
    EXPECT_TRUE(heads.empty());
    EXPECT_EQ(all, entries);
}

}  // namespace
