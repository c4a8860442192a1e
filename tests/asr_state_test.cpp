// needs: engine exe
#include "asr_state.h"

#include <gtest/gtest.h>

#include <future>

#include "data_dir.h"
#include "log.h"
#include "speech_util.h"
#include "test_util.h"
#include "wav.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

fs::path fixtures() { return testutil::env_or_empty("FIXTURE_DIR"); }
fs::path program() { return testutil::env_or_empty("QORV_VOICE_EXE"); }

const std::vector<float>& speech() {
    static std::vector<float> s = speechutil::speech_samples("Dzień dobry, to jest krótki test dyktowania.");
    return s;
}

// A shared state over temporary folders with the NeMo fixture installed as "moj"; the data
// folder (settings, recordings) is the development one below XDG_CONFIG_HOME.
struct StateTree {
    TempDir t;
    fs::path base = t / "base";
    std::shared_ptr<qorv::AppState> state;
    StateTree(bool tuned, std::vector<qorv::Entry> history = {}) {
        setenv("XDG_CONFIG_HOME", (t / "roaming").string().c_str(), 1);
        fs::create_directories(qorv::models_folder(base) / "asr");
        fs::copy(fixtures() / "asr", qorv::models_folder(base) / "asr/moj");
        qorv::Settings s;
        s.asr_model = "moj";
        s.asr_threads = 1;
        s.asr_tuned = tuned;
        qorv::Item item;
        item.id = "moj";
        item.kind = "asr";
        item.name = "Mój model";
        state = qorv::make_app_state({.base_dir = base,
                                      .native_folder = testutil::env_or_empty("ENGINE_LIB_DIR"),
                                      .cuda_active = false,
                                      .settings = s,
                                      .history = std::move(history),
                                      .key_status = {},
                                      .catalog = {item}});
    }
    fs::path recordings() const {
        fs::path dir = qorv::recordings_dir(qorv::data_dir());
        fs::create_directories(dir);
        return dir;
    }
};

struct Display {
    std::mutex mu;
    std::vector<std::string> shown;
    std::promise<std::pair<std::string, bool>> result;
    qorv::AsrDisplay hooks() {
        qorv::AsrDisplay d;
        d.show_loading = [this](const std::string& s) { add(s); };
        d.show_tuning = [this](const std::string& s) { add(s); };
        d.show_result = [this](const std::string& s, bool ok) { result.set_value({s, ok}); };
        return d;
    }
    void add(const std::string& s) {
        std::lock_guard lock(mu);
        shown.push_back(s);
    }
};

TEST(AsrState, LoadsTheModelOfTheSettingsUnderItsCatalogName) {
    StateTree tree(true);
    Display display;
    auto done = display.result.get_future();
    qorv::spawn_asr_load(tree.state, display.hooks(), program());
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(done.get(), std::make_pair(std::string("Mój model · lokalnie"), true));
    EXPECT_EQ(display.shown, std::vector<std::string>{"Wczytuję Mój model…"});
    std::lock_guard lock(tree.state->recognizer.mu);
    ASSERT_TRUE(tree.state->recognizer.recognizer);
    auto text = qorv::recognize_samples(*tree.state->recognizer.recognizer, speech());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), "hello world");
}

TEST(AsrState, TunesOnTheNewestFittingRecordingAndSavesTheSettings) {
    qorv::Entry fitting;
    fitting.audio_secs = 3.2f;
    fitting.wav = "1000.wav";
    StateTree tree(false, {fitting});
    ASSERT_FALSE(qorv::write_wav(tree.recordings() / "1000.wav", speech()));
    Display display;
    auto done = display.result.get_future();
    qorv::spawn_asr_load(tree.state, display.hooks(), program());
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(done.get().second);
    EXPECT_EQ(display.shown, (std::vector<std::string>{"Wczytuję Mój model…", "Dopasowuję do procesora…"}));
    auto s = tree.state->settings.snapshot();
    EXPECT_TRUE(s.asr_tuned);
    EXPECT_TRUE(s.asr_threads == 2 || s.asr_threads == 3 || s.asr_threads == 4 || s.asr_threads == 6 ||
                s.asr_threads == 8)
        << s.asr_threads;
    std::string saved = testutil::read_file(qorv::settings_file(qorv::data_dir()));
    EXPECT_NE(saved.find("\"asr_tuned\": true"), std::string::npos) << saved;
}

TEST(AsrState, SelfTestOfTheModelInUse) {
    std::vector<qorv::Entry> history(3);
    history[0].text = "hello world";
    history[0].wav = "1.wav";
    history[1].text = "rewritten";
    history[1].ai = "Claude";  // not a plain dictation
    history[1].wav = "2.wav";
    history[2].text = "hello, there world";
    history[2].wav = "3.wav";
    StateTree tree(true, history);
    for (const char* f : {"1.wav", "2.wav", "3.wav"})
        ASSERT_FALSE(qorv::write_wav(tree.recordings() / f, speech()));
    {
        Display display;
        auto done = display.result.get_future();
        qorv::spawn_asr_load(tree.state, display.hooks(), program());
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    std::promise<std::string> note;
    auto done = note.get_future();
    std::vector<std::string> statuses;
    qorv::SelfTestDisplay d;
    d.set_status = [&](float, const std::string& s) { statuses.push_back(s); };
    d.finish = [&](const std::string& s) { note.set_value(s); };
    // The corrections turn the recogniser's text into the second reference.
    qorv::spawn_asr_self_test(
        tree.state, "moj",
        [](const qorv::Dictionary&, const std::string& text) { return text; }, d, program());
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::string got = done.get();
    EXPECT_TRUE(got.starts_with("Twoje nagrania (2): 20% różnic · śr. ")) << got;
    EXPECT_EQ(statuses, (std::vector<std::string>{"Wczytuję model…", "Testuję 1/2…", "Testuję 2/2…"}));
}

}  // namespace
