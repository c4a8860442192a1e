// needs: qml ui
// Showing and closing the main window (the content fade, the delayed hide, the stored
// geometry) and the pill's demonstration content, on the real root windows.
#include "bridge/window_ops.h"

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "catalog/catalog.h"
#include "qml_util.h"
#include "root_util.h"
#include "test_util.h"
#include "bridge/root_windows.h"

namespace {

using qorv_ui::WeakWindow;

struct Fixture {
    qmltest::RootWindows roots;
    std::unique_ptr<QQuickWindow>& main = roots.main;
    std::unique_ptr<QQuickWindow>& pill = roots.pill;
    std::shared_ptr<qorv::AppState> state;
    int saves = 0;
    qorv_ui::SettingsSaver save = [this](const qorv::Settings&) {
        ++saves;
        return qorv::ok_status();
    };
    Fixture() {
        if (!main) return;
        qorv::AppStateInputs in;
        in.base_dir = "/base";
        in.settings = qorv::default_settings();
        state = qorv::make_app_state(std::move(in));
    }
};

TEST(WindowOps, APlaceOffTheScreensIsBroughtOntoOne) {
    const QRect full_hd(0, 0, 1920, 1080), second(1920, 0, 1920, 1080), netbook(0, 0, 1024, 600);
    const QMargins none, frame(1, 22, 1, 1);
    struct Row {
        const char* name;
        QRect want;
        QMargins frame;
        std::vector<QRect> areas;
        QRect got;
        bool moved;
    };
    const Row rows[] = {
        {"on the screen", {100, 120, 1000, 700}, none, {full_hd}, {100, 120, 1000, 700}, false},
        {"pushed half past the left edge",
         {-199, -49, 1000, 700},
         none,
         {full_hd},
         {-199, -49, 1000, 700},
         false},
        {"on a second monitor that is there",
         {2100, 200, 1000, 650},
         none,
         {full_hd, second},
         {2100, 200, 1000, 650},
         false},
        {"108 px left on the screen",
         {1812, 100, 1240, 820},
         none,
         {full_hd},
         {680, 100, 1240, 820},
         true},
        {"off every screen", {5000, 3000, 1240, 820}, none, {full_hd}, {680, 260, 1240, 820}, true},
        {"larger than a small screen", {0, 0, 1240, 820}, none, {netbook}, {0, 0, 1024, 600}, true},
        {"with a frame, larger than a small screen",
         {1240, 40, 1240, 820},
         frame,
         {netbook},
         {1, 22, 1022, 577},
         true},
        {"with a frame that fits, its title bar above the top",
         {100, 10, 900, 500},
         frame,
         {netbook},
         {100, 22, 900, 500},
         true},
        {"with a frame, just under the top",
         {100, 22, 900, 500},
         frame,
         {netbook},
         {100, 22, 900, 500},
         false},
        {"into the work area below a panel",
         {0, 0, 1240, 820},
         none,
         {QRect(0, 32, 1024, 568)},
         {0, 32, 1024, 568},
         true},
        {"no screens", {1812, 100, 1240, 820}, none, {}, {1812, 100, 1240, 820}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto fit = qorv_ui::fit_to_work_areas(row.want, row.frame, row.areas);
        EXPECT_EQ(fit.rect, row.got);
        EXPECT_EQ(fit.moved, row.moved);
    }
}

// Every showing from hidden, the first one too, shows the window with its page built and its
// content hidden, and fades the content in once the first frame (the background alone) is up;
// a window shown again stays where it was.
TEST(WindowOps, EveryShowFadesTheBuiltPageInOnceTheFirstFrameIsUp) {
    Fixture f;
    ASSERT_TRUE(f.main);
    f.main->setProperty("content_visible", false);  // as a hidden start makes the window
    std::optional<QPoint> hidden_at;                // where the window was when it was hidden
    for (const char* showing : {"first", "again"}) {
        SCOPED_TRACE(showing);
        int frames = 0;
        const auto counting = QObject::connect(f.main.get(), &QQuickWindow::frameSwapped,
                                               f.main.get(), [&] { ++frames; });
        qorv_ui::start_show_timer(*f.main);
        EXPECT_TRUE(f.main->isVisible());
        EXPECT_TRUE(f.main->property("pages_built").toBool());
        EXPECT_FALSE(f.main->property("content_visible").toBool());
        EXPECT_EQ(frames, 0);
        // Shown once a frame is up: not before, however long the first one takes.
        bool shown_before_a_frame = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shown_before_a_frame =
                    shown_before_a_frame ||
                    (frames == 0 && f.main->property("content_visible").toBool());
                return f.main->property("content_visible").toBool();
            },
            testutil::kPatienceMs));
        EXPECT_FALSE(shown_before_a_frame);
        EXPECT_GE(frames, 1);
        if (hidden_at) EXPECT_EQ(f.main->position(), *hidden_at);
        QObject::disconnect(counting);
        hidden_at = f.main->position();
        f.main->hide();
    }
}

// Runs the events until a UI timer started now with `delay` has fired: the timers started before
// it with no longer a delay have fired by then too.
void wait_past(std::chrono::milliseconds delay) {
    bool fired = false;
    qorv_ui::single_shot(delay, [&fired] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, testutil::kPatienceMs))
        << "a UI timer of " << delay.count() << " ms never fired";
}

TEST(WindowOps, CloseStoresGeometryAndHidesUnlessShownAgain) {
    Fixture f;
    ASSERT_TRUE(f.main);
    f.main->setGeometry(50, 60, 1100, 700);
    f.main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.main.get()));
    WeakWindow weak(f.main.get());

    qorv_ui::on_close_requested(weak, f.state, f.save);
    EXPECT_TRUE(f.main->isVisible());
    EXPECT_FALSE(f.main->property("content_visible").toBool());
    EXPECT_EQ(f.saves, 1);
    auto stored = f.state->settings.lock()->window;
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[2], 1100);
    EXPECT_EQ((*stored)[3], 700);
    wait_past(std::chrono::milliseconds(130));
    EXPECT_FALSE(f.main->isVisible());

    // A show within the 130 ms keeps the window.
    qorv_ui::start_show_timer(*f.main);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.main->property("content_visible").toBool(); },
                                testutil::kPatienceMs));
    qorv_ui::on_close_requested(weak, f.state, f.save);
    qorv_ui::start_show_timer(*f.main);
    wait_past(std::chrono::milliseconds(130));
    EXPECT_TRUE(f.main->isVisible());
    EXPECT_TRUE(f.main->property("content_visible").toBool());
    f.main->hide();
}

TEST(WindowOps, ParkedOrNarrowWindowLeavesTheGeometryAlone) {
    struct Row {
        const char* name;
        QRect geometry;
        bool stored;
    };
    const Row rows[] = {
        {"ordinary", QRect(10, 10, 1000, 700), true},
        {"parked", QRect(-10001, 10, 1000, 700), false},
        {"narrow", QRect(10, 10, 299, 700), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        ASSERT_TRUE(f.main);
        f.main->setMinimumSize(QSize(1, 1));  // let the table reach below the window's limits
        f.main->setGeometry(row.geometry);
        qorv_ui::on_main_window_closed(*f.main, *f.state, f.save);
        EXPECT_EQ(f.saves, row.stored ? 1 : 0);
        EXPECT_EQ(f.state->settings.lock()->window.has_value(), row.stored);
    }
}

TEST(WindowOps, PillDemoFillsThePill) {
    Fixture f;
    ASSERT_TRUE(f.pill);
    qorv_ui::show_pill_demo(WeakWindow(f.pill.get()), 7);
    EXPECT_EQ(f.pill->property("pill_state").toInt(), 5);
    EXPECT_TRUE(f.pill->property("pill_volume_open").toBool());
    EXPECT_EQ(f.pill->property("pill_text").toString(), "Czytam tekst");
    EXPECT_EQ(f.pill->property("pill_timer_text").toString(), "0:07");
    EXPECT_NEAR(f.pill->property("pill_volume").toDouble(), 0.8, 1e-6);
    QVariantList levels = f.pill->property("pill_levels").toList();
    ASSERT_EQ(levels.size(), 12);
    EXPECT_NEAR(levels[2].toDouble(), 0.8, 1e-6);
    EXPECT_EQ(f.pill->position(), QPoint(0, 0));
}

}  // namespace
