// The shared application state: its construction from the start-up values and the member locks.
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/data_dir.h"
#include "records/history.h"
#include "log_capture.h"
#include "test_mounts.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using qorv::AppStateInputs;

AppStateInputs inputs() {
    AppStateInputs in;
    in.base_dir = "/data/base";
    in.native_folder = "/data/base/native/linux-x64";
    in.settings = qorv::default_settings();
    in.catalog = qorv::builtin_catalog();
    in.history = {qorv::Entry{.at = 5, .raw = "a", .text = "A"}};
    in.key_status = {{"gemini", true}};
    return in;
}

TEST(AppState, BuiltFromTheStartValues) {
    auto s = qorv::make_app_state(inputs());
    EXPECT_EQ(s->base_folder, "/data/base");
    EXPECT_EQ(s->native_folder, "/data/base/native/linux-x64");
    EXPECT_EQ(s->models_folder, qorv::models_folder("/data/base"));
    EXPECT_EQ(s->vad_model_path, qorv::models_folder("/data/base") / "vad" / "silero_vad.onnx");
    EXPECT_EQ(s->reader_state.native_dir, s->native_folder);
    EXPECT_EQ(s->reader_state.voices_dir, s->models_folder);
    EXPECT_EQ(s->local_llm.models_folder, s->models_folder);
    EXPECT_FALSE(s->cuda_active);
    EXPECT_EQ(s->settings.snapshot(), qorv::default_settings());
    EXPECT_EQ(s->history.snapshot().size(), 1u);
    EXPECT_EQ(s->catalog.snapshot(), qorv::builtin_catalog());
    EXPECT_EQ(s->key_status.snapshot(), (std::map<std::string, bool>{{"gemini", true}}));
    EXPECT_EQ(*s->history_limit.lock(), 100000u);
    EXPECT_EQ(s->dictation_generation.load(), 0u);
    EXPECT_TRUE(s->history_rows.snapshot().empty());
    EXPECT_TRUE(s->suggestions.snapshot().empty());
    EXPECT_TRUE(s->catalog_status.snapshot().empty());
    EXPECT_TRUE(s->cancelled_downloads.snapshot().empty());
    EXPECT_TRUE(s->notice_action.snapshot().empty());
    EXPECT_EQ(s->history_filter.snapshot().mode, 0);
    EXPECT_FALSE(s->recognizer.recognizer.has_value());
    EXPECT_FALSE(*s->local_llm.server.lock());
    EXPECT_FALSE(s->reader_state.engine_slot.value.has_value());
    EXPECT_FALSE(s->reader_state.player_slot.value.has_value());
    auto flag = s->reader_state.cancel_slot.value;
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag->load());
    EXPECT_FALSE(s->reader_state.speaking.load());
    EXPECT_FALSE(s->reader_state.paused.load());
}

TEST(AppState, EachMemberHasItsOwnLock) {
    auto s = qorv::make_app_state(inputs());
    // Holding one member's lock does not keep another thread from a different member.
    auto settings = s->settings.lock();
    std::thread other([&] {
        s->catalog_notes.lock()->emplace("x", "note");
        ++s->dictation_generation;
    });
    other.join();
    settings->offline = true;
    EXPECT_EQ(s->catalog_notes.snapshot().at("x"), "note");
    EXPECT_EQ(s->dictation_generation.load(), 1u);
}

// A large history at start: its newest entries are in the list, and shown, while the rest is
// read; the gate opens only once all of them are there, after the newer ones already in it.
TEST(AppState, ALargeHistoryShowsItsNewestEntriesFirst) {
    testutil::TempDir dir;
    std::vector<qorv::Entry> stored;
    for (std::uint64_t i = 0; i < 1000; ++i)
        stored.push_back(
            qorv::Entry{.at = 1800000000 - i, .raw = "r", .text = "t" + std::to_string(i)});
    ASSERT_TRUE(qorv::save_history(stored, dir.path()));
    AppStateInputs in = inputs();
    in.history = {qorv::Entry{.at = 1900000000, .raw = "n", .text = "newer"}};
    in.history_pending = true;
    auto s = qorv::make_app_state(std::move(in));

    std::vector<std::vector<qorv::Entry>> shown;
    bool gate_open_when_shown = true;
    qorv::read_history_in_pages(*s, dir.path(), [&] {
        shown.push_back(s->history.snapshot());
        gate_open_when_shown = s->history_read.is_open();
    });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(gate_open_when_shown);
    ASSERT_EQ(shown[0].size(), 1 + qorv::kHistoryFirstPage);
    EXPECT_EQ(shown[0][0].text, "newer");
    for (std::size_t i = 0; i < qorv::kHistoryFirstPage; ++i) EXPECT_EQ(shown[0][1 + i], stored[i]);

    EXPECT_TRUE(s->history_read.is_open());
    const auto all = s->history.snapshot();
    ASSERT_EQ(all.size(), 1 + stored.size());
    EXPECT_EQ(all[0].text, "newer");
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), all.begin() + 1));
    // A second call reads nothing again.
    qorv::read_history_in_pages(*s, dir.path(), [&] { shown.push_back({}); });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(s->history.snapshot().size(), all.size());
}

// A history that cannot be saved (here the data folder is a file) stays in memory, marked as not
// on disk, and a worker tries it again until a save goes through (the file gone, the folder can
// be made), with no other change to set it off.
TEST(HistorySaving, AFailedSaveIsTriedAgainUntilItGoesThrough) {
    testutil::TempDir t;
    const fs::path data = t / "data";
    testutil::write_file(data, "not a folder");
    auto s = qorv::make_app_state(inputs());
    testutil::LogCapture logs("info");
    {
        auto h = qorv::lock_history(*s);
        EXPECT_FALSE(qorv::save_history_of(s, *h, data));
    }
    EXPECT_TRUE(logs.any_contains("history: not saved"));
    fs::remove(data);
    EXPECT_TRUE(testutil::wait_until([&] { return logs.any_contains("history: saved again"); },
                                     testutil::kPatience));
    const auto stored = qorv::load_history(data);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].text, "A");
}

// The quit finds the history kept from its file by a full disk: it saves it once more, and makes
// room for its text with the recordings of the oldest entries, one at a time, as many as it
// takes; the log says so.
TEST(HistorySaving, TheQuitMakesRoomWithTheOldestRecordings) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root, as the tests have here";
    testutil::TempDir t;
    const fs::path data = t / "data";
    testutil::SmallDisk disk(data, "1m");
    ASSERT_TRUE(disk.mounted) << disk.why;
    const fs::path recordings = qorv::recordings_dir(data);
    fs::create_directories(recordings);
    AppStateInputs in = inputs();
    in.history.clear();
    for (int at = 3; at >= 1; --at) {
        const std::string wav = std::to_string(at) + ".wav";
        testutil::write_file(recordings / wav, std::string(100'000, 'w'));
        in.history.push_back({.at = std::uint64_t(at), .raw = "r", .text = "t", .wav = wav});
    }
    ASSERT_TRUE(testutil::fill_disk(data / "filler"));
    auto s = qorv::make_app_state(std::move(in));
    testutil::LogCapture logs("info");
    {
        auto h = qorv::lock_history(*s);
        ASSERT_FALSE(qorv::save_history_of(s, *h, data));
    }
    qorv::save_history_at_quit(*s, data);
    const auto stored = qorv::load_history(data);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].wav, std::optional<std::string>("3.wav"));
    EXPECT_EQ(stored[1].wav, std::optional<std::string>("2.wav"));
    EXPECT_FALSE(stored[2].wav);
    EXPECT_TRUE(fs::exists(recordings / "2.wav"));
    EXPECT_FALSE(fs::exists(recordings / "1.wav"));
    EXPECT_TRUE(
        logs.any_contains("quit: the history is saved, 3 entries; the recordings of the 1 "
                          "oldest"));
}

}  // namespace
