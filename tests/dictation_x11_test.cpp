// needs: engine ui
// One dictation end to end against the real X server and the real engine: the test audio device
// plays espeak-ng speech, the dictation hotkey is pressed and released through XTest, the
// streaming worker and the fixture recogniser (a transducer, or the encoder-decoder installed as
// "whisper-turbo") give the text, the corrections apply, and the test window receives the paste;
// the history and the recording are on disk, the pill went through recording, recognising and
// pasted, and its undo sends Ctrl+Z. A mode whose provider fails pastes the corrected text.
#include <gtest/gtest.h>

#include <cmath>

#include "dictation_pipeline.h"
#include "records/history.h"
#include "loopback_server.h"
#include "speech_util.h"

using namespace dictrig;

namespace {

// Runs the pipeline three ways: a dictation that pastes, one whose provider fails, and several
// that end in a notice. SetUp makes one speech clip, and each test or table row builds its own
// Pipeline, so history and files start fresh every time. The order of calls matters: the pipeline
// must be ready and the X client's window mapped before the hotkey is played. After that the
// results arrive asynchronously, so the tests wait for the paste, the history entry or the last
// pill state before they compare anything.
class DictationX11 : public ::testing::Test {
  protected:
    // GTEST_SKIP and a failed ASSERT both return from here and keep the test body from running, so
    // app() and the speech tools are not touched without a display.
    void SetUp() override {
        if (!testutil::have_display()) GTEST_SKIP() << "no X display";
        app();
        speech = speechutil::speech_samples("Dzień dobry, to jest próba dyktowania.");
        ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";
    }
    std::vector<float> speech;
    const fs::path engine = testutil::env_or_empty("ENGINE_LIB_DIR");
    const fs::path fixtures = testutil::env_or_empty("FIXTURE_DIR");
    const fs::path vad = testutil::env_or_empty("SILERO_VAD_MODEL");
};

TEST_F(DictationX11, HotkeyToPastedTextWithHistoryAndRecording) {
    struct Row {
        const char* name;
        InstalledModel model;
        AsrModelKind kind;
    } rows[] = {
        {"transducer in the slot", {}, AsrModelKind::Transducer},
        // The encoder-decoder fixture in the models folder as "whisper-turbo", chosen in the
        // settings: the load thread proves it in the checker child, then the dictation runs.
        {"whisper-turbo installed and loaded like a download",
         {"asr-whisper", "whisper-turbo", testutil::env_or_empty("QORV_VOICE_EXE")},
         AsrModelKind::EncoderDecoder},
    };
    // A failed ASSERT leaves the whole test, so the second row runs only when the first got
    // through its ASSERTs.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Pipeline p(test_settings(), with_quiet(speech), engine, fixtures, vad, row.model);
        ASSERT_EQ(p.error, "");
        {
            // The inner block gives the mutex back before wait_ready() and dictate(), so the test
            // thread does not hold it while the pipeline works.
            std::lock_guard lock(p.state->recognizer.mu);
            ASSERT_TRUE(p.state->recognizer.recognizer);
            EXPECT_EQ(p.state->recognizer.recognizer->kind(), row.kind);
        }
        // The transducer row has an empty model id, so there is no installed model whose proof
        // could be looked up.
        if (!row.model.id.empty()) {
            EXPECT_TRUE(
                asr_model_proven(asr_model_installed(p.state->models_folder, row.model.id)));
        }
        ASSERT_TRUE(p.wait_ready());
        testutil::X11TestClient client;
        ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs))
            << "the X client never mapped its window";

        ASSERT_TRUE(p.dictate({kCtrl, kSpace}));
        std::vector<std::string> lines;
        auto text = pasted(client, 20s, &lines);
        ASSERT_TRUE(text) << "nothing was pasted; the window saw: "
                          << ::testing::PrintToString(lines);
        // The clip is a Polish sentence, but the raw text checked below is "hello world". Two
        // corrections turn that into this text, hence fixes == 2 and the pill's "2 słowa".
        EXPECT_EQ(*text, "Witaj Świecie");

        // The paste can reach the window before the entry is recorded, so this waits up to 5 s.
        // The file is read straight afterwards, which requires history.json to be written by the
        // time the entry is visible in memory.
        ASSERT_TRUE(serve_until([&] { return !p.state->history.snapshot().empty(); }, 5s));
        auto saved = deserialize_history(testutil::read_file(p.data / "history.json"));
        ASSERT_TRUE(saved.value);
        ASSERT_EQ(saved.value->size(), 1u);
        const Entry& e = saved.value->front();
        EXPECT_EQ(e.raw, "hello world");
        EXPECT_EQ(e.text, "Witaj Świecie");
        EXPECT_EQ(e.fixes, 2u);
        EXPECT_EQ(e.mode, "Surowy");
        EXPECT_GT(e.audio_secs, 1.0f);
        ASSERT_TRUE(e.wav);
        const auto bytes = testutil::read_file(p.data / "nagrania" / *e.wav);
        ASSERT_GE(bytes.size(), 44u);
        // Reads little-endian values. The cast to uint8_t comes first because a signed char of
        // 0x80 would otherwise widen to 0xFFFFFF80. For 16000 the bytes are 80 3E 00 00: u16(24)
        // gives 0x3E80 and u16(26) gives 0, so u32(24) is 16000.
        auto u16 = [&](std::size_t at) {
            return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8;
        };
        auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(u16(20), 1u);      // PCM
        EXPECT_EQ(u16(22), 1u);      // mono
        EXPECT_EQ(u32(24), 16000u);  // 16 kHz
        EXPECT_EQ(u16(34), 16u);     // 16 bits
        // A 44-byte header plus two bytes per sample. Adding 0.5 rounds to the nearest sample, so
        // a float just under a whole number loses none: 1.5 s gives 24000 samples and 48044 bytes.
        EXPECT_EQ(bytes.size(), 44u + std::size_t(e.audio_secs * 16000.0f + 0.5f) * 2);

        // recording -> recognising -> pasted, in that order.
        auto states = p.pill->copy();
        // Drops only consecutive repeats: 1, 1, 2, 3, 3 becomes 1, 2, 3, while a step back such as
        // 1, 2, 1 would stay visible and fail.
        std::vector<int> codes;
        for (auto& [s, t] : states)
            if (codes.empty() || codes.back() != s) codes.push_back(s);
        EXPECT_EQ(codes, (std::vector<int>{1, 2, 3})) << ::testing::PrintToString(states);
        EXPECT_EQ(states.back().second, "Wklejone · 2 słowa");

        // An ordinary window (no terminal) is offered the undo, and it sends Ctrl+Z there.
        EXPECT_EQ(p.pill->last_action_label(), "Cofnij");
        EXPECT_EQ(p.notice_action->get(), "undo");
        // Cleared so that keys seen during the dictation cannot satisfy the undo checks.
        client.seen.clear();
        p.commands.send(command::PillAction{});
        ASSERT_TRUE(client.wait_for("press z", testutil::kPatienceMs))
            << ::testing::PrintToString(client.seen);
        EXPECT_NE(std::find(client.seen.begin(), client.seen.end(), "press Control_L"),
                  client.seen.end())
            << ::testing::PrintToString(client.seen);
    }
}

TEST_F(DictationX11, FailingProviderPastesTheCorrectedText) {
    // Declared before the Pipeline, so it is destroyed after it and can still answer while the
    // pipeline shuts down.
    testutil::LoopbackServer server;
    // Atomic because the handler runs on a server thread while the test reads the count.
    std::atomic<int> calls{0};
    server.http.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        res.status = 500;
        res.set_content(R"({"error":{"message":"model crashed"}})", "application/json");
    });
    server.start();
    Settings s = test_settings();
    for (auto& pr : s.providers)
        if (pr.id == "local") {
            pr.base_url = server.base() + "/v1";
            pr.model = "bielik";
        }
    s.modes[1].provider = "local";  // "Lekki szlif", Ctrl+Shift+Space

    Pipeline p(s, with_quiet(speech), engine, fixtures, vad);
    ASSERT_EQ(p.error, "");
    ASSERT_TRUE(p.wait_ready());
    testutil::X11TestClient client;
    ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs))
        << "the X client never mapped its window";

    ASSERT_TRUE(p.dictate({kCtrl, kShift, kSpace}));
    std::vector<std::string> lines;
    auto text = pasted(client, 20s, &lines);
    ASSERT_TRUE(text) << "nothing was pasted; the window saw: " << ::testing::PrintToString(lines);
    EXPECT_EQ(*text, "Witaj Świecie");
    // Exactly one request: the provider was asked, and the 500 was not retried.
    EXPECT_EQ(calls.load(), 1);
    ASSERT_TRUE(serve_until([&] { return !p.state->history.snapshot().empty(); }, 5s));
    auto h = p.state->history.snapshot();
    EXPECT_EQ(h[0].mode, "Lekki szlif");
    // The entry keeps the chosen mode's name, but its AI text stays empty because the provider
    // gave none.
    EXPECT_EQ(h[0].ai, "");
    EXPECT_EQ(h[0].raw, "hello world");
    auto states = p.pill->copy();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(),
              std::make_pair(4, std::string("AI: błąd dostawcy · wkleiłem surowy tekst")));
    // The plain mode's sequence is exactly 1, 2, 3, so a 6 before the final 4 shows that this mode
    // went through a further state.
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](auto& st) { return st.first == 6; }));
}

}  // namespace

namespace {

TEST_F(DictationX11, RecordingsThatEndWithANotice) {
    std::vector<float> tone(3200);  // 0.2 s alone: too short once trimmed
    // At amplitude 0.4 the tone is far louder than the 0.005 row, so its length is what gets it
    // turned down.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * float(std::sin(2.0 * 3.14159265 * 440.0 * double(i) / 16000.0));
    struct Row {
        const char* name;
        std::vector<float> heard;
        bool model;
        std::string notice;
    };
    // Exact zeros and a constant 0.005 must give different notices: only the first blames the
    // microphone.
    const std::vector<Row> rows = {
        {"pure silence", std::vector<float>(16000, 0.0f), true, "Nie słychać mikrofonu"},
        {"faint noise only", std::vector<float>(16000, 0.005f), true, "Nic nie usłyszałem"},
        {"too short", tone, true, "Nic nie usłyszałem"},
        {"no speech model", with_quiet(speech), false, "Model mowy się nie wczytał"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Pipeline p(test_settings(), row.heard, engine, fixtures, vad);
        ASSERT_EQ(p.error, "");
        // Takes away the recogniser the Pipeline loaded, so this row alone dictates without one.
        if (!row.model) p.state->recognizer.recognizer.reset();
        // Planted in memory only. The history must still equal this one entry at the end, and a
        // history.json on disk could only mean that the failed dictation saved something.
        Entry old;
        old.at = 1700000000;
        old.text = "wcześniejsze dyktowanie";
        p.state->history.lock()->push_back(old);
        ASSERT_TRUE(p.wait_ready());
        testutil::X11TestClient client;
        ASSERT_TRUE(client.wait_for("ready", testutil::kPatienceMs))
            << "the X client never mapped its window";

        ASSERT_TRUE(p.dictate({kCtrl, kSpace}));
        ASSERT_TRUE(serve_until(
            [&] {
                auto st = p.pill->copy();
                return !st.empty() && st.back() == std::make_pair(4, row.notice);
            },
            10s))
            << ::testing::PrintToString(p.pill->copy());
        // Waits a further second after the notice, so that a late paste would be caught too.
        EXPECT_FALSE(pasted(client, 1s));
        EXPECT_EQ(p.state->history.snapshot(), std::vector<Entry>{old});
        EXPECT_FALSE(fs::exists(p.data / "history.json"));
        EXPECT_FALSE(fs::exists(p.data / "nagrania"));
    }
}

}  // namespace
