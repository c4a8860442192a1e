// needs: qml ui
// The pill's pause and action buttons clicked on the real pill_window, through the wiring and the
// real voice controller thread: the reading's sound holds and comes back, the pill shows it, and
// a notice's action hides the pill and runs what it names; with no sound settings to open, the
// microphone notice's "Sprawdź" says what to check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "actions/wiring.h"
#include "audio/test_output.h"
#include "desktop/hotkey_path.h"
#include "desktop/pill_control.h"
#include "dictation/status_notice.h"
#include "audio/test_audio_device.h"
#include "reader/reader.h"
#include "root_util.h"
#include "log_capture.h"
#include "test_util.h"
#include "window_rows.h"

namespace {

using qorv_ui::WeakWindow;
using namespace std::chrono_literals;

struct Fixture {
    testutil::TempDir dir;
    qmltest::RootWindows roots;
    std::shared_ptr<audio::TestOutputHost> speaker = [] {
        audio::TestOutputPlan plan;
        plan.rate = 1000;
        plan.channels = 1;
        return std::make_shared<audio::TestOutputHost>(plan);
    }();
    std::shared_ptr<qorv::AppState> state;
    WeakWindow main, pill;
    std::mutex lock;
    std::vector<std::uint32_t> keys;  // the synthesized Ctrl+key presses
    std::atomic<int> sound_settings{0};
    std::optional<qorv_ui::VoiceControllerLink> link;

    // `own_sound_settings`: the platform's way of opening them, not the count below.
    explicit Fixture(bool own_sound_settings = false) {
        qorv_ui::open_ui_context();
        if (!roots.main || !roots.pill) return;
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.settings = qorv::default_settings();
        in.settings.mic_ready = false;
        in.output_host = speaker;
        state = qorv::make_app_state(std::move(in));
        main = WeakWindow(roots.main.get());
        pill = WeakWindow(roots.pill.get());
        EXPECT_TRUE(qorv_ui::park_and_show_pill(*roots.pill).ok());

        qorv_ui::StartupSteps steps = qorv_ui::unconnected_steps();
        steps.post_pill_state = qorv_ui::post_pill_state;
        qorv_ui::HotkeyPathParts parts = qorv_ui::default_hotkey_parts(steps);
        parts.audio = std::make_shared<qorv::TestAudioHost>();
        parts.press_ctrl_key = [this](std::uint32_t vk) -> qorv::Status {
            std::lock_guard g(lock);
            keys.push_back(vk);
            return qorv::ok_status();
        };
        if (!own_sound_settings)
            parts.open_sound_settings = [this]() -> std::optional<std::string> {
                ++sound_settings;
                return std::nullopt;
            };
        auto started = qorv_ui::start_voice_controller(state, pill, main, steps, std::move(parts));
        if (!started) {
            ADD_FAILURE() << started.error().chain();
            return;
        }
        link = std::move(*started);

        qorv_ui::Wiring wiring{.main = main,
                               .pill = pill,
                               .state = state,
                               .port = link->port,
                               .save = qmltest::saver_into(dir.path()),
                               .data_dir = dir.path(),
                               .steps = steps};
        qorv_ui::install_callbacks(wiring, qorv_ui::CallbackBatch::Ui);
    }
    ~Fixture() { speaker->stop_running(); }

    QQuickItem* part(const char* name) {
        return qmltest::find_item(roots.pill->contentItem(), name);
    }
    bool wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, testutil::kPatienceMs);
    }
    // A real click on a part of the pill, once it exists and the slide has brought it in.
    void click(const char* name) {
        ASSERT_TRUE(wait([&] {
            return part(name) && roots.pill->property("pill_slide_offset").toDouble() == 0;
        })) << name;
        QTest::mouseClick(roots.pill.get(), Qt::LeftButton, {}, qmltest::centre(part(name)));
    }
    qorv::PillState pill_state() { return qorv_ui::shown_pill_state(*roots.pill); }
    std::vector<std::uint32_t> pressed() {
        std::lock_guard g(lock);
        return keys;
    }
};

// Whether the last `n` frames the speaker played are all silent.
bool last_frames_silent(const audio::TestOutputHost& h, std::size_t n) {
    auto out = h.output();
    return out.size() >= n && std::all_of(out.end() - n, out.end(), [](float v) { return v == 0; });
}

TEST(PillButtons, PauseHoldsTheReadingAndAClickMoreResumesIt) {
    Fixture f;
    ASSERT_TRUE(f.link);
    f.speaker->run_freely(10, 1ms);
    ASSERT_TRUE(qorv::play_samples(f.state->reader_state, std::vector<float>(600000, 0.25f), 1000));
    qorv_ui::apply_pill_state(f.pill, qorv::PillState::Reading, "Czytam tekst", "", "");
    ASSERT_TRUE(f.speaker->wait_until([](const auto& h) { return !last_frames_silent(h, 50); }));

    struct Row {
        const char* name;
        bool paused;
        const char* glyph;
    };
    for (const Row& row : {Row{"pause", true, "M 3 1.5 L 10.5 6 L 3 10.5 Z"},
                           Row{"resume", false, "M 3.5 2 L 3.5 10 M 8.5 2 L 8.5 10"}}) {
        SCOPED_TRACE(row.name);
        f.click("pill_pause_button_touch");
        ASSERT_TRUE(
            f.wait([&] { return f.roots.pill->property("pill_paused").toBool() == row.paused; }));
        EXPECT_EQ(f.state->reader_state.paused.load(), row.paused);
        QQuickItem* glyph = f.part("pill_pause_button_glyph");
        ASSERT_TRUE(glyph);
        QString path;
        for (QObject* o : glyph->findChildren<QObject*>())
            if (QString(o->metaObject()->className()).contains("PathSvg"))
                path = o->property("path").toString();
        EXPECT_EQ(path.toStdString(), row.glyph);
        // The player takes the pause: from then on only silence comes out, until the resume.
        EXPECT_TRUE(f.speaker->wait_until(
            [&](const auto& h) { return last_frames_silent(h, 200) == row.paused; }));
    }
    EXPECT_EQ(f.pill_state(), qorv::PillState::Reading);
    qorv::stop_reading(f.state->reader_state);
}

TEST(PillButtons, TheNoticeActionHidesThePillAndRunsWhatItNames) {
    struct Row {
        const char* name;
        const char* action;
        const char* label;
        std::vector<std::uint32_t> keys;
        int sound_settings;
    };
    const Row rows[] = {
        {"undo of a paste: Ctrl+Z", "undo", "Cofnij", {0x5A}, 0},
        {"microphone check: the sound settings", "sound", "Sprawdź", {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        ASSERT_TRUE(f.link);
        f.link->notify({"Nie słychać mikrofonu", row.action, row.label, 30000});
        ASSERT_TRUE(f.wait([&] { return f.pill_state() == qorv::PillState::Notice; }));
        EXPECT_EQ(f.roots.pill->property("pill_action_text").toString().toStdString(), row.label);
        f.click("pill_action_button_touch");
        ASSERT_TRUE(f.wait([&] { return f.pill_state() == qorv::PillState::Hidden; }));
        ASSERT_TRUE(f.wait([&] {
            return f.pressed() == row.keys && f.sound_settings == row.sound_settings;
        })) << "keys: "
            << f.pressed().size() << ", sound settings: " << f.sound_settings;
    }
}

// A desktop with no sound settings to open (none of the tools on PATH): "Sprawdź" on the
// microphone notice says in the pill what to check by hand, and the log says why nothing opened.
TEST(PillButtons, CheckWithNothingToOpenSaysWhatToCheck) {
    testutil::TempDir empty;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.path().c_str(), 1);
    struct PathBack {
        std::string value;
        ~PathBack() { setenv("PATH", value.c_str(), 1); }
    } back{path};
    testutil::LogCapture logs("info");
    Fixture f(true);
    ASSERT_TRUE(f.link);
    f.link->notify(qorv::notice_mic_silent());
    ASSERT_TRUE(f.wait([&] { return f.pill_state() == qorv::PillState::Notice; }));
    f.click("pill_action_button_touch");
    const std::string said = qorv::notice_check_microphone().text;
    ASSERT_TRUE(f.wait([&] {
        return f.pill_state() == qorv::PillState::Notice &&
               f.roots.pill->property("pill_text").toString().toStdString() == said;
    })) << f.roots.pill->property("pill_text").toString().toStdString();
    EXPECT_TRUE(
        f.wait([&] { return logs.any_contains("sound settings: no sound settings tool"); }));
}

}  // namespace
