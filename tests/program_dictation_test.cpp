// needs: engine ui exe
// The built program end to end, as a user runs it on a Linux desktop: a portable copy with the
// fixture speech model and the voice-activity model, a private PulseAudio whose default source
// hears what is played, and a focused test window. The test presses and holds the dictation
// hotkey through XTest (as the user's keys arrive from a VNC server), plays espeak-ng speech into
// the microphone, lets go, and the window receives the text; the history, the recording and the
// user's clipboard (text, then an image) are as they should be. With microphone standby, a
// restart of the sound server does not cost the next dictation. The program ends on SIGTERM.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <variant>

#include "program_run.h"
#include "records/history.h"
#include "records/settings_json.h"
#include "selection_util.h"
#include "sound_server.h"
#include "speech_util.h"
#include "app/data_dir.h"
#include "dictation/recording_end.h"
#include "dictation/wav.h"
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
        s.offline = true;     // no catalog, update or model download over the network
        s.dictionary = {};    // the recogniser's own words
        s.dictate_mode = 1;   // hold to talk
        return s;
    }

    // Hidden (the test window keeps the focus); ready once the hotkeys and the model are.
    std::unique_ptr<RunningProgram> start() {
        auto run = p.start({"--hidden"}, {"QORV_TEST_QUIT_AFTER_MS=300000",
                                          "QORV_LOG=info,qorv_voice=debug"});
        EXPECT_TRUE(run->wait_for_log("hotkeys ready", 30s)) << run->err();
        EXPECT_TRUE(run->wait_for_log(" loaded in ", 30s)) << run->err();
        return run;
    }

    // Holds Ctrl+Space while the speech plays into the microphone, then lets go; the text the
    // window received.
    std::optional<std::string> dictate(RunningProgram& run, testutil::X11TestClient& client) {
        testutil::XTestTyper user;
        const std::size_t recordings = run.count("recording: mode 0");
        if (!user.down(kCtrl) || !user.down(kSpace)) return std::nullopt;
        EXPECT_TRUE(poll_until([&] { return run.count("recording: mode 0") > recordings; }, 5s))
            << run.err();
        const pid_t player =
            testutil::spawn({"/usr/bin/paplay", "--device=" + sound.sink(), speech.string()});
        int st = 0;
        EXPECT_TRUE(poll_until([&] { return waitpid(player, &st, WNOHANG) == player; }, 15s));
        user.up(kSpace);
        user.up(kCtrl);
        auto line = client.wait_for("paste ", 20000);
        if (!line) return std::nullopt;
        return unhex(line->substr(6));
    }

    // The history as the program wrote it, once it holds `count` entries (newest first).
    std::vector<qorv::Entry> history(std::size_t count) {
        const fs::path file = p.data / "history.json";
        std::vector<qorv::Entry> entries;
        poll_until([&] {
            if (!fs::exists(file)) return false;
            auto saved = qorv::deserialize_history(testutil::read_file(file));
            if (saved.value) entries = *saved.value;
            return entries.size() >= count;
        }, 5s);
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

TEST_F(ProgramDictation, HotkeyToTextWithHistoryRecordingAndTheClipboardBack) {
    ASSERT_TRUE(qorv::save_settings(settings(), p.data));
    auto run = start();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));

    // The user's text on the clipboard before a dictation.
    selutil::xclip_in("schowek użytkownika");
    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << "nothing was pasted; the window saw "
                      << ::testing::PrintToString(client.seen) << "\n" << run->err();
    EXPECT_EQ(*text, "hello world");
    EXPECT_TRUE(poll_until([] { return selutil::xclip_out() == "schowek użytkownika"; }, 3s));
    auto saved = history(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().text, "hello world");
    expect_recording_of_speech(saved.front());

    // An image on the clipboard comes back as well.
    const std::string png = selutil::png_bytes();
    selutil::xclip_in(png, "image/png");
    text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "hello world");
    EXPECT_TRUE(poll_until([&] { return selutil::xclip_out("image/png") == png; }, 3s));
    ASSERT_EQ(history(2).size(), 2u);

    // SIGTERM ends the program cleanly, and the quit keeps both dictations.
    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
    saved = history(2);
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& e : saved) EXPECT_EQ(e.text, "hello world");
    EXPECT_NE(saved[0].wav, saved[1].wav);
}

TEST_F(ProgramDictation, StandbyMicrophoneSurvivesASoundServerRestartAndDiacriticsArrive) {
    qorv::Settings s = settings();
    s.mic_ready = true;
    s.dictionary.pairs = {{"hello world", "Zażółć gęślą jaźń", 0}};
    ASSERT_TRUE(qorv::save_settings(s, p.data));
    auto run = start();
    ASSERT_TRUE(run->wait_for_log("microphone: standby stream open", 10s)) << run->err();
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", 5000));

    ASSERT_TRUE(sound.restart());
    ASSERT_TRUE(run->wait_for_log("microphone: the standby stream is open again", 20s))
        << run->err();
    auto text = dictate(*run, client);
    ASSERT_TRUE(text) << run->err();
    EXPECT_EQ(*text, "Zażółć gęślą jaźń");
    // The history keeps what was heard beside what was pasted, and the recording.
    auto saved = history(1);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].raw, "hello world");
    EXPECT_EQ(saved[0].text, "Zażółć gęślą jaźń");
    EXPECT_EQ(saved[0].fixes, 1u);
    expect_recording_of_speech(saved[0]);

    run->send(SIGTERM);
    EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
}

}  // namespace
