// The shared application state: its construction from the start-up values and the member locks.
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/data_dir.h"

namespace {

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

}  // namespace
