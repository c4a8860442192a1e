// needs: engine qml ui
// The reader page's reading of typed text and its voice test, through the real main_window
// signals with the fixture voice: what is read reaches the speaker whole, the pill shows the
// reading and hides after it.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "actions/wiring.h"
#include "audio/test_output.h"
#include "desktop/pill_control.h"
#include "engine/tts.h"
#include "normalize.h"
#include "reader/reader.h"
#include "root_util.h"
#include "test_util.h"
#include "unicode.h"
#include "voice_fixture.h"
#include "window_rows.h"

namespace {

using qorv_ui::WeakWindow;
using namespace std::chrono_literals;

constexpr std::uint32_t kVoiceRate = 22050;

struct Fixture {
    testutil::TempDir data;
    qmltest::RootWindows roots;
    std::shared_ptr<audio::TestOutputHost> speaker = [] {
        audio::TestOutputPlan plan;
        plan.rate = kVoiceRate;
        plan.channels = 1;
        return std::make_shared<audio::TestOutputHost>(plan);
    }();
    std::shared_ptr<qorv::AppState> state;
    std::mutex lock;
    std::vector<qorv::PillState> pill_states;

    Fixture() {
        qorv_ui::open_ui_context();
        if (!roots.main || !roots.pill) return;
        qorv::AppStateInputs in;
        // The voices folder every reading test of the process shares (the engine keeps the
        // espeak-ng data path of the first voice it loads).
        in.base_dir = testutil::shared_voices_dir().parent_path();
        in.native_folder = testutil::engine_lib_dir();
        in.settings = qorv::default_settings();
        in.settings.reader.voice_id = testutil::kFixtureVoiceId;
        in.settings.reader.dictionary = {};
        in.output_host = speaker;
        state = qorv::make_app_state(std::move(in));
        EXPECT_TRUE(qorv_ui::park_and_show_pill(*roots.pill).ok());
        qorv_ui::connect_callback(roots.pill.get(), "pill_stateChanged",
                                  [this](const QVariantList&) {
                                      std::lock_guard g(lock);
                                      pill_states.push_back(qorv_ui::shown_pill_state(*roots.pill));
                                  });
        qorv_ui::Wiring wiring{.main = WeakWindow(roots.main.get()),
                               .pill = WeakWindow(roots.pill.get()),
                               .state = state,
                               .port = {},
                               .save = qmltest::saver_into(data.path()),
                               .data_dir = data.path(),
                               .steps = qorv_ui::unconnected_steps()};
        qorv_ui::install_callbacks(wiring, qorv_ui::CallbackBatch::Ui);
        speaker->run_freely(kVoiceRate / 10, 1ms);
    }
    ~Fixture() {
        qorv::stop_reading(state->reader_state);
        speaker->stop_running();
    }

    // Frames the fixture voice makes of one paragraph as the reader prepares it (no markdown,
    // no pronunciations here).
    std::size_t frames_of(const std::string& text) {
        auto voices = engine::discover_voices(state->reader_state.voices_dir);
        EXPECT_FALSE(voices.empty());
        if (voices.empty()) return 0;
        auto tts =
            engine::load_engine(testutil::engine_lib_dir(), voices.front(), engine::TtsParams{});
        EXPECT_TRUE(tts);
        if (!tts) return 0;
        auto n = tts->generate(varnel::normalize_for_speech(text), 1.0f, nullptr, nullptr);
        return n ? *n : 0;
    }
    // Runs the signal and waits for the reading it starts to end with the pill hidden again.
    void read_through(const char* signal, QGenericArgument arg = {}) {
        {
            std::lock_guard g(lock);
            pill_states.clear();
        }
        ASSERT_TRUE(QMetaObject::invokeMethod(roots.main.get(), signal, arg)) << signal;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard g(lock);
                return !pill_states.empty() && pill_states.back() == qorv::PillState::Hidden &&
                       !state->reader_state.speaking.load();
            },
            20000));
    }
    std::vector<qorv::PillState> states() {
        std::lock_guard g(lock);
        return pill_states;
    }
};

TEST(ReaderActions, TypedTextAndTheVoiceTestAreReadWhole) {
    struct Row {
        const char* name;
        const char* signal;
        std::string text;  // what the signal reads
    };
    const Row rows[] = {
        {"typed text", "read_text", "Ala ma kota, a kot ma Alę."},
        {"typed text with blank lines around", "read_text", "\n  Dzień dobry.  \n\n"},
        {"voice test", "test_voice", qorv::kVoicePreviewSentence},
    };
    Fixture f;
    ASSERT_TRUE(f.state);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t expected = f.frames_of(std::string(unicode::trim(row.text)));
        ASSERT_GT(expected, 0u);
        const std::size_t before = f.speaker->appended_frames();
        const QString text = QString::fromStdString(row.text);
        if (std::string(row.signal) == "read_text")
            f.read_through(row.signal, Q_ARG(QString, text));
        else
            f.read_through(row.signal);
        EXPECT_EQ(f.speaker->appended_frames() - before, expected);
        EXPECT_EQ(f.states(), (std::vector<qorv::PillState>{qorv::PillState::Reading,
                                                            qorv::PillState::Hidden}));
        EXPECT_EQ(f.roots.pill->property("pill_text").toString().toStdString(), "Czytam tekst");
    }
}

}  // namespace
