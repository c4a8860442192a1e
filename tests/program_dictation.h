#pragma once
// The fixture of the tests of the built program that dictate: a portable copy with the fixture
// speech model and the voice-activity model, a private PulseAudio whose default source hears what
// is played, and a focused test window; the test holds the dictation hotkey through XTest while
// espeak-ng speech plays into the microphone. Shared by program_dictation_test and
// program_clipboard_test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <thread>
#include <variant>

#include "program_run.h"
#include "records/history.h"
#include "records/settings_json.h"
#include "selection_util.h"
#include "sound_server.h"
#include "speech_util.h"
#include "base/data_dir.h"
#include "dictation/recording_end.h"
#include "audio/wav.h"
#include "x11_client.h"
#include "x11_typer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::RunningProgram;

constexpr std::uint32_t kCtrl = 0x11, kSpace = 0x20;

void core_app() {
    static int argc = 1;
    static char name[] = "program_dictation_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
}

std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        selutil::serve(20ms);
    }
    return done();
}

class ProgramDictation : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testutil::have_display()) GTEST_SKIP() << "no X display";
        if (sound.sink().empty()) GTEST_SKIP() << "no private PulseAudio server";
        core_app();
        ASSERT_TRUE(speechutil::make_speech_wav("Dzień dobry, to jest próba dyktowania.", speech))
            << "espeak-ng or sox failed";
        const fs::path models = p.data / "models";
        fs::create_directories(models / "asr");
        fs::copy(testutil::env_or_empty("FIXTURE_DIR") + "/asr", models / "asr/parakeet-v3",
                 fs::copy_options::recursive);
        const fs::path vad = qorv::vad_model_file(models);
        fs::create_directories(vad.parent_path());
        fs::copy_file(testutil::env_or_empty("SILERO_VAD_MODEL"), vad);
    }

    qorv::Settings settings() {
        qorv::Settings s = qorv::default_settings();
        s.offline = true;    // no catalog, update or model download over the network
        s.dictionary = {};   // the recogniser's own words
        s.dictate_mode = 1;  // hold to talk
        return s;
    }

    // Hidden (the test window keeps the focus), with `env` on top; ready once the hotkeys and
    // the model are.
    std::unique_ptr<RunningProgram> start(std::vector<std::string> env = {}) {
        return start(p, std::move(env));
    }
    // The same for another copy of the program.
    std::unique_ptr<RunningProgram> start(testutil::PortableProgram& program,
                                          std::vector<std::string> env = {}) {
        env.insert(env.begin(),
                   {"QORV_TEST_QUIT_AFTER_MS=300000", "QORV_LOG=info,qorv_voice=debug"});
        auto run = program.start({"--hidden"}, env);
        EXPECT_TRUE(run->wait_for_log("hotkeys ready", 30s)) << run->err();
        EXPECT_TRUE(run->wait_for_log(" loaded in ", 30s)) << run->err();
        return run;
    }

    // Started as start() does, with the hotkey mode `dictate_mode` (0 automatic, 2 toggle).
    std::unique_ptr<RunningProgram> start_in_mode(int dictate_mode) {
        qorv::Settings s = settings();
        s.dictate_mode = dictate_mode;
        EXPECT_TRUE(qorv::save_settings(s, p.data));
        return start();
    }

    // Plays `file` into the microphone; true once it has played.
    bool play(const fs::path& file) {
        const pid_t player =
            testutil::spawn({"/usr/bin/paplay", "--device=" + sound.sink(), file.string()});
        int st = 0;
        return poll_until([&] { return waitpid(player, &st, WNOHANG) == player; }, 60s);
    }

    // Presses Ctrl+Space and holds it while `file` plays into the microphone.
    bool speak_holding(RunningProgram& run, testutil::XTestTyper& user, const fs::path& file) {
        const std::size_t recordings = run.count("recording: mode 0");
        if (!user.down(kCtrl) || !user.down(kSpace)) return false;
        EXPECT_TRUE(poll_until([&] { return run.count("recording: mode 0") > recordings; }, 5s))
            << run.err();
        return play(file);
    }

    // Holds Ctrl+Space while the speech plays into the microphone, then lets go; the text the
    // window received.
    std::optional<std::string> dictate(RunningProgram& run, testutil::X11TestClient& client) {
        testutil::XTestTyper user;
        EXPECT_TRUE(speak_holding(run, user, speech));
        user.up(kSpace);
        user.up(kCtrl);
        auto line = client.wait_for("paste ", 20000);
        if (!line) return std::nullopt;
        return unhex(line->substr(6));
    }

    // The history as the program wrote it, once it holds `count` entries (newest first).
    std::vector<qorv::Entry> history(std::size_t count) { return history(count, p.data); }
    std::vector<qorv::Entry> history(std::size_t count, const fs::path& data,
                                     std::chrono::milliseconds limit = 5s) {
        const fs::path file = data / "history.json";
        std::vector<qorv::Entry> entries;
        poll_until(
            [&] {
                if (!fs::exists(file)) return false;
                auto saved = qorv::deserialize_history(testutil::read_file(file));
                if (saved.value) entries = *saved.value;
                return entries.size() >= count;
            },
            limit);
        EXPECT_EQ(entries.size(), count);
        return entries;
    }

    // The recording of `e` holds the speech: 16 kHz, loud, and at least half of what the
    // played file holds once its quiet ends are cut the way the program cuts them.
    void expect_recording_of_speech(const qorv::Entry& e) {
        ASSERT_TRUE(e.wav);
        auto wav = qorv::load_wav(p.data / "nagrania" / *e.wav);
        ASSERT_TRUE(std::holds_alternative<qorv::WavData>(wav))
            << std::get<qorv::WavError>(wav).message;
        const auto& rec = std::get<qorv::WavData>(wav);
        auto played = qorv::load_wav(speech);
        ASSERT_TRUE(std::holds_alternative<qorv::WavData>(played));
        const std::size_t spoken = qorv::trim_range(std::get<qorv::WavData>(played).samples).size();
        EXPECT_EQ(rec.sample_rate, 16000u);
        EXPECT_GE(rec.samples.size(), spoken / 2);
        EXPECT_LE(rec.samples.size(), spoken + 8000);
        EXPECT_NEAR(e.audio_secs, float(rec.samples.size()) / 16000.0f, 1e-3f);
        float peak = 0;
        for (float v : rec.samples) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f);
    }

    testutil::PrivateSoundServer sound;
    testutil::PortableProgram p;
    testutil::TempDir work;
    fs::path speech = work / "speech.wav";
};

}  // namespace
