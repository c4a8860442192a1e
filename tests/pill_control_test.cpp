// needs: qml ui
// The pill's state protocol on the real pill window: states posted from a worker thread arrive in
// order, the pill comes up at the bottom centre and slides in, changes content in place, and
// slides out and parks; plus the slide, placement, timer, volume and shape arithmetic.
#include "desktop/pill_control.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QScreen>
#include <cmath>
#include <optional>
#include <thread>

#include "actions/recording_playback.h"
#include "dictation/status_notice.h"
#include "lying_wav.h"
#include "pill_window.h"
#include "qml_util.h"
#include "test_util.h"
#include "bridge/root_windows.h"
#include "reader/voice_check.h"

namespace {

using qorv_ui::WeakWindow;

TEST(PillControl, SlideArithmetic) {
    struct Row {
        const char* name;
        bool show;
        float from;
        double elapsed;
        double duration;
        float offset;
        bool done;
    };
    const Row rows[] = {
        {"hide halfway from 0", false, 0, 85, 170, 18.5f, false},
        {"hide at the end", false, 0, 170, 170, 74, true},
        {"hide from a reached offset", false, 30, 85, 170, 41, false},
        {"show halfway from 74", true, 74, 120, 240, 9.25f, false},
        {"show at the end", true, 74, 240, 240, 0, true},
        {"clock before the start", true, 74, -5, 240, 74, false},
        {"past the end", false, 10, 400, 170, 74, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = qorv_ui::slide_step(row.show, row.from, row.elapsed, row.duration);
        EXPECT_NEAR(s.offset, row.offset, 1e-4);
        EXPECT_EQ(s.done, row.done);
    }
}

TEST(PillControl, PlacementTimerAndVolume) {
    EXPECT_EQ(qorv_ui::pill_place(std::nullopt, 1.5), QPoint(645, 929));
    EXPECT_EQ(qorv_ui::pill_place(qorv_ui::WorkArea{100, 1380, 700}, 1.0), QPoint(530, 626));
    EXPECT_EQ(qorv_ui::pill_place(std::nullopt, NAN), QPoint(960, 1040));

    struct TimerRow {
        std::uint64_t secs;
        const char* text;
    };
    for (const auto& row : {TimerRow{0, "0:00"}, TimerRow{7, "0:07"}, TimerRow{65, "1:05"},
                            TimerRow{67, "1:07"}, TimerRow{600, "10:00"}, TimerRow{720, "12:00"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(qorv_ui::pill_timer_text(row.secs), row.text);
    }
    EXPECT_FLOAT_EQ(qorv_ui::round_volume(1.234f), 1.23f);
    EXPECT_FLOAT_EQ(qorv_ui::round_volume(0.005f), 0.01f);
    EXPECT_FLOAT_EQ(qorv_ui::round_volume(1.5f), 1.5f);
}

TEST(PillControl, RoundedShape) {
    const QRect window(0, 0, 420, 74);
    struct Row {
        const char* name;
        QRect body;
        int radius;
        std::vector<QRect> rects;  // empty: checked by its bounds below
        QRect bounds;
    };
    const Row rows[] = {
        {"square ends", QRect(10, 1, 100, 44), 0, {QRect(10, 1, 100, 44)}, QRect(10, 1, 100, 44)},
        {"slid out below the window", QRect(100, 75, 200, 44), 22, {}, QRect()},
        {"a tiny round body",
         QRect(0, 0, 4, 4),
         2,
         {QRect(1, 0, 2, 1), QRect(0, 1, 4, 2), QRect(1, 3, 2, 1)},
         QRect(0, 0, 4, 4)},
        {"the recording pill", QRect(98, 1, 224, 44), 22, {}, QRect(98, 1, 224, 44)},
        {"halfway out", QRect(98, 40, 224, 44), 22, {}, QRect(98, 40, 224, 34)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = qorv_ui::rounded_shape(row.body, row.radius, window);
        QRect bounds;
        for (const QRect& r : got) bounds = bounds.united(r);
        EXPECT_EQ(bounds, row.bounds);
        if (!row.rects.empty()) EXPECT_EQ(got, row.rects);
        if (row.radius > 2 && !got.empty()) {
            // The ends are round: the top row is narrower than the middle, symmetric about it.
            EXPECT_GT(got.front().left(), row.body.left());
            EXPECT_EQ(got.front().left() - row.body.left(), row.body.right() - got.front().right());
        }
    }
}

TEST(PillControl, LevelBufferRollsTwelveValues) {
    qorv_ui::PillLevelBuffer b;
    std::array<float, 12> last{};
    for (int i = 1; i <= 14; ++i) last = b.push(float(i));
    EXPECT_EQ(last.front(), 3.0f);
    EXPECT_EQ(last.back(), 14.0f);
    b.reset();
    last = b.push(0.5f);
    EXPECT_EQ(last[10], 0.0f);
    EXPECT_EQ(last[11], 0.5f);
}

// The pill, with the states it went through.
struct PillFixture : pilltest::PillWindow {
    std::vector<int> states;
    PillFixture() {
        if (!pill) return;
        qorv_ui::connect_callback(pill.get(), "pill_stateChanged", [this](const QVariantList&) {
            states.push_back(pill->property("pill_state").toInt());
        });
    }
};

TEST(PillControl, DictationSequencePostedFromAWorker) {
    PillFixture f;
    ASSERT_TRUE(f.pill);
    WeakWindow weak(f.pill.get());
    auto poster = std::make_shared<qorv_ui::QtPillPoster>(weak);
    std::thread worker([poster, weak] {
        qorv_ui::post_reset_recording_display(weak);
        poster->post_pill_state(qorv::PillState::Recording, "", "", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        qorv_ui::post_pill_levels(weak, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0.75f}, 67);
        poster->post_pill_state(qorv::PillState::Recognising, "Rozpoznaję…", "", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        poster->post_pill_state(qorv::PillState::Pasted, "Wklejone · 3 słowa", "", "Cofnij");
    });

    // The first state places the pill at the bottom centre and slides it in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.states.size() >= 1; }, testutil::kPatienceMs));
    EXPECT_EQ(f.states[0], 1);
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect a = screen->availableGeometry();
    qreal r = screen->devicePixelRatio();
    QPoint want = qorv_ui::pill_place(
        qorv_ui::WorkArea{qRound(a.left() * r), qRound((a.left() + a.width()) * r),
                          qRound((a.top() + a.height()) * r)},
        f.pill->devicePixelRatio());
    EXPECT_EQ(f.physical_pos(), want);
    EXPECT_GT(f.offset(), 0.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.offset() == 0.0f; }, testutil::kPatienceMs));

    // Recognising and pasted change the content in place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.states.size() >= 3; }, testutil::kPatienceMs));
    worker.join();
    EXPECT_EQ(f.states, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.offset(), 0.0f);
    EXPECT_EQ(f.pill->property("pill_text").toString(), QString::fromUtf8("Wklejone · 3 słowa"));
    EXPECT_EQ(f.pill->property("pill_action_text").toString(), QStringLiteral("Cofnij"));
    EXPECT_EQ(f.pill->property("pill_timer_text").toString(), QStringLiteral("1:07"));
    EXPECT_DOUBLE_EQ(f.pill->property("pill_levels").toList().value(11).toDouble(), 0.75);

    // The delayed hide in the pasted state slides out, then the pill is state 0 and parked.
    poster->hide_pill_after_delay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.states.size() >= 4; }, testutil::kPatienceMs));
    EXPECT_EQ(f.states.back(), 0);
    EXPECT_FLOAT_EQ(f.offset(), 74.0f);
    EXPECT_EQ(f.physical_pos(), QPoint(qorv_ui::kPillParkedX, qorv_ui::kPillParkedY));
    EXPECT_EQ(f.pill->property("pill_text").toString(), QString::fromUtf8("Wklejone · 3 słowa"));
}

TEST(PillControl, HidesOnlyFromTheirOwnStates) {
    PillFixture f;
    ASSERT_TRUE(f.pill);
    WeakWindow weak(f.pill.get());
    // State 0 while hidden: nothing at all.
    qorv_ui::apply_pill_state(weak, qorv::PillState::Hidden, "", "", "");
    QTest::qWait(50);
    EXPECT_TRUE(f.states.empty());

    // A new recording after a paste: the paste's delayed hide leaves it shown.
    qorv_ui::apply_pill_state(weak, qorv::PillState::Pasted, "Wklejone · 1 słowo", "", "Cofnij");
    qorv_ui::apply_pill_state(weak, qorv::PillState::Recording, "", "", "");
    qorv_ui::auto_hide_pill(weak);
    qorv_ui::hide_pill_after_reading(weak);
    QTest::qWait(400);
    EXPECT_EQ(f.pill->property("pill_state").toInt(), 1);
    EXPECT_EQ(f.offset(), 0.0f);

    // Reading ends: only the reading state slides out.
    qorv_ui::apply_pill_state(weak, qorv::PillState::Reading, "Czytam tekst", "", "");
    qorv_ui::auto_hide_pill(weak);
    QTest::qWait(250);
    EXPECT_EQ(f.pill->property("pill_state").toInt(), 5);
    qorv_ui::hide_pill_after_reading(weak);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pill->property("pill_state").toInt() == 0; },
                                testutil::kPatienceMs));
}

TEST(PillControl, AHideBeforeThePillCameUpLeavesItHidden) {
    PillFixture f;
    ASSERT_TRUE(f.pill);
    WeakWindow weak(f.pill.get());
    // A reading with nothing to read: its state and its end reach the UI thread together, before
    // the pill's delayed slide-in starts; the slide-in must not outlive the hide.
    qorv_ui::apply_pill_state(weak, qorv::PillState::Reading, "Czytam tekst", "", "");
    qorv_ui::hide_pill_after_reading(weak);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pill->property("pill_state").toInt() == 0; },
                                testutil::kPatienceMs));
    QTest::qWait(int(qorv_ui::kPillPlaceDelay.count() + qorv_ui::kPillShowMs) + 100);
    EXPECT_EQ(f.pill->property("pill_state").toInt(), 0);
    EXPECT_FLOAT_EQ(f.offset(), qorv_ui::kPillHiddenOffset);
    EXPECT_EQ(f.physical_pos(), QPoint(qorv_ui::kPillParkedX, qorv_ui::kPillParkedY));
}

TEST(PillControl, AStateDuringTheHideSlideBringsThePillBack) {
    PillFixture f;
    ASSERT_TRUE(f.pill);
    WeakWindow weak(f.pill.get());
    qorv_ui::apply_pill_state(weak, qorv::PillState::Notice, "Nic nie usłyszałem", "", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.offset() == 0.0f; }, testutil::kPatienceMs));
    qorv_ui::apply_pill_state(weak, qorv::PillState::Hidden, "", "", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.offset() > 5.0f; }, testutil::kPatienceMs));
    EXPECT_EQ(f.pill->property("pill_state").toInt(), 4);  // slides out with its content
    qorv_ui::apply_pill_state(weak, qorv::PillState::Recording, "", "", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.offset() == 0.0f; }, testutil::kPatienceMs));
    QTest::qWait(250);  // the replaced hide must not finish later
    EXPECT_EQ(f.pill->property("pill_state").toInt(), 1);
    EXPECT_EQ(f.offset(), 0.0f);
}

TEST(PillControl, ClosuresForAPillThatIsGoneDoNothing) {
    PillFixture f;
    ASSERT_TRUE(f.pill);
    WeakWindow weak(f.pill.get());
    auto post_every_kind = [weak] {
        qorv_ui::post_reset_recording_display(weak);
        qorv_ui::post_pill_state(weak, qorv::PillState::Recording, "x", "", "");
        qorv_ui::post_pill_levels(weak, {0.5f}, 3);
        qorv_ui::post_pill_paused(weak, true);
        qorv_ui::post_pill_volume(weak, 0.5f);
    };
    // From a worker while the pill still lives, and from the UI thread once it is gone; every
    // closure runs after the pill is destroyed.
    std::thread(post_every_kind).join();
    f.pill.reset();
    post_every_kind();
    std::optional<bool> found;
    qorv_ui::post_to_ui([&] { found = weak.upgrade() != nullptr; });  // runs after the others
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, testutil::kPatienceMs));
    EXPECT_FALSE(*found);
}

// Each notice the pill can show, its button too, fits in the pill's window.
TEST(PillControl, EveryNoticeFitsInThePillWindow) {
    PillFixture f;
    ASSERT_TRUE(f.pill);
    WeakWindow weak(f.pill.get());
    auto said = [](const std::variant<qorv::WavData, qorv::WavError>& read) {
        EXPECT_TRUE(std::holds_alternative<qorv::WavError>(read));
        const auto* e = std::get_if<qorv::WavError>(&read);
        return qorv::StatusNotice{e ? qorv_ui::recording_refused_notice(*e) : "", "", "", 5000};
    };
    auto refused = [&said](const std::string& wav) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(wav.data());
        return said(qorv::parse_wav({bytes, wav.size()}));
    };
    std::vector<qorv::StatusNotice> notices = {
        qorv::notice_mic_silent(),
        qorv::notice_mic_lost(),
        qorv::notice_check_microphone(),
        qorv::notice_not_saved(true, true),
        qorv::notice_not_saved(false, true),
        qorv::notice_not_saved(true, false),
        {qorv::kVoiceCannotReadNotice, "", "", 5000},
        refused(testutil::lying_wav(16000, 10, 4'000'000'000)),
        refused(testutil::lying_wav(999'999'999, 10)),
        refused(testutil::lying_wav(16000, 10, std::nullopt, 1000)),
        refused("RIFF"),
        said(qorv::load_wav("/no/such/recording.wav")),
    };
    QQuickItem* body = qmltest::find_item(f.pill->contentItem(), "pill_body");
    ASSERT_TRUE(body);
    int frames = 0;
    QObject::connect(f.pill.get(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    for (const auto& n : notices) {
        SCOPED_TRACE(n.text);
        qorv_ui::apply_pill_state(weak, qorv::PillState::Notice, n.text, "", n.label);
        const QString text = QString::fromStdString(n.text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.pill->property("pill_text") == text; },
                                    testutil::kPatienceMs));
        // The row lays itself out as a frame is drawn.
        const int drawn = frames;
        f.pill->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= drawn + 2; }, testutil::kPatienceMs));
        EXPECT_LE(body->width(), 420 - 2 * 4);  // its border drawn whole
    }
}

}  // namespace
