// needs: ui
// The tray icon in a real notification area (Debian's trayer on the test X server): it appears
// with its tooltip and menu, a left click shows the main window, a right click opens the menu,
// and the menu's four actions work.
#include "desktop/tray.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <functional>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "test_util.h"
#include "bridge/root_windows.h"

namespace {

using qorv_ui::WeakWindow;

QApplication& app() {
    static int argc = 1;
    static char name[] = "tray_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* made = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *a;
}

// trayer for the length of one test; ended by its own process id.
struct TrayHost {
    QProcess process;
    TrayHost() {
        process.start("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype",
                                          "request", "--height", "32", "--SetDockType", "true"});
        process.waitForStarted(5000);
    }
    ~TrayHost() {
        process.kill();
        process.waitForFinished(5000);
    }
};

struct Fixture {
    testutil::TempDir dir;
    TrayHost host;
    qorv_ui::AppWindows windows;
    std::shared_ptr<qorv::AppState> state;
    int saves = 0;
    int reads = 0;
    int refreshes = 0;
    qorv_ui::TrayContext context;
    Fixture() {
        app();
        qorv_ui::open_ui_context();
        auto made = qorv_ui::create_windows();
        if (!made) {
            ADD_FAILURE() << made.error().chain();
            return;
        }
        windows = std::move(*made);
        qorv::AppStateInputs in;
        in.base_dir = dir.path();
        in.settings = qorv::default_settings();
        state = qorv::make_app_state(std::move(in));
        context.main = WeakWindow(windows.main.get());
        context.pill = WeakWindow(windows.pill.get());
        context.state = state;
        context.save = [this](const qorv::Settings&) {
            ++saves;
            return qorv::ok_status();
        };
        context.port.read_key = [this] { ++reads; };
        context.refresh_dashboard = [this](const WeakWindow&, const qorv_ui::State&) {
            ++refreshes;
        };
    }
    ~Fixture() { qorv_ui::remove_tray(); }
    QAction* action(const char* id) {
        for (QAction* a : qorv_ui::tray_icon()->contextMenu()->actions())
            if (a->objectName() == QLatin1String(id)) return a;
        return nullptr;
    }
};

// The icon's own X window, asked of the server: the toolkit does not follow the tray host's
// reparenting, so its idea of the position is not where the icon is on screen.
QPoint on_screen_centre() {
    for (QWidget* w : QApplication::allWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0) continue;
        QProcess p;
        p.start("/usr/bin/xdotool", {"getwindowgeometry", QString::number(w->winId())});
        p.waitForFinished(testutil::kPatienceMs);
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        auto pos = QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(out);
        auto size = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(out);
        if (!pos.hasMatch() || !size.hasMatch()) continue;
        return QPoint(pos.captured(1).toInt() + size.captured(1).toInt() / 2,
                      pos.captured(2).toInt() + size.captured(2).toInt() / 2);
    }
    ADD_FAILURE() << "no tray icon window";
    return {};
}

void click(const QPoint& at, int button) {
    auto r = testutil::run_process({"/usr/bin/xdotool", "mousemove", std::to_string(at.x()),
                                    std::to_string(at.y()), "click", std::to_string(button)});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The host lays the icon out a moment after embedding it; until then a click may miss it, so
// click again until `done` holds. Each click has long enough to take effect on a busy machine:
// a second one could undo what a slow first one did.
bool click_until(int button, const std::function<bool()>& done) {
    for (int i = 0; i < 10; ++i) {
        click(on_screen_centre(), button);
        if (QTest::qWaitFor(done, 5000)) return true;
    }
    return false;
}

TEST(Tray, IconAppearsAndItsMenuWorks) {
    Fixture f;
    ASSERT_TRUE(f.windows.main);
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                testutil::kPatienceMs))
        << "trayer did not start";
    qorv_ui::build_tray(f.context);
    QSystemTrayIcon* icon = qorv_ui::tray_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("QORV Voice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !icon->geometry().isEmpty(); }, testutil::kPatienceMs))
        << "the icon was not embedded";

    // The menu: four items and a separator, in order, all enabled.
    QStringList labels;
    for (QAction* a : icon->contextMenu()->actions()) {
        EXPECT_TRUE(a->isEnabled());
        labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(labels, (QStringList{QString::fromUtf8("Otwórz QORV Voice"),
                                   QString::fromUtf8("Czytaj zaznaczenie"),
                                   QString::fromUtf8("Przełącz motyw"), QStringLiteral("-"),
                                   QString::fromUtf8("Wyłącz")}));

    QQuickWindow& main = *f.windows.main;
    // A right click opens the menu and shows no window.
    ASSERT_TRUE(click_until(3, [&] { return icon->contextMenu()->isVisible(); }));
    EXPECT_FALSE(main.isVisible());
    icon->contextMenu()->hide();
    QTest::qWait(100);

    // A left click shows the window and fades it in.
    ASSERT_TRUE(click_until(1, [&] { return main.isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.property("window_shown").toBool(); },
                                testutil::kPatienceMs));
    EXPECT_FALSE(icon->contextMenu()->isVisible());
    main.hide();

    // "open"
    f.action("open")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isVisible(); }, testutil::kPatienceMs));

    // "theme" twice: both ways, saved each time, the dashboard refreshed.
    bool dark = main.property("dark").toBool();
    f.action("theme")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.property("dark").toBool() != dark; },
                                testutil::kPatienceMs));
    EXPECT_EQ(f.state->settings.lock()->dark, !dark);
    f.action("theme")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.property("dark").toBool() == dark; },
                                testutil::kPatienceMs));
    EXPECT_EQ(f.state->settings.lock()->dark, dark);
    EXPECT_EQ(f.saves, 2);
    EXPECT_EQ(f.refreshes, 2);

    // "read"
    f.action("read")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.reads == 1; }, testutil::kPatienceMs));

    // "quit" ends the event loop, with the window hidden.
    main.hide();
    bool timed_out = false;
    QObject guard;  // the time-out goes with this test, so a repeated run never meets it
    QTimer::singleShot(testutil::kPatienceMs, &guard, [&] {
        timed_out = true;
        QCoreApplication::exit(3);
    });
    QTimer::singleShot(0, [&] { f.action("quit")->trigger(); });
    int status = QApplication::exec();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(status, 0);
}

TEST(Tray, ImageSizeFollowsTheSmallIconWidth) {
    struct Row {
        int width;
        int size;
    };
    for (const auto& row : {Row{12, 16}, Row{17, 16}, Row{18, 20}, Row{22, 20}, Row{23, 24},
                            Row{28, 24}, Row{29, 32}, Row{64, 32}}) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(qorv_ui::tray_image_size(row.width), row.size);
    }
    QImage img = qorv_ui::tray_image(32);
    EXPECT_EQ(img.size(), QSize(32, 32));
    EXPECT_EQ(img.pixelColor(16, 3), QColor(0xb4, 0xe9, 0x25));   // the accent above the bars
    EXPECT_EQ(img.pixelColor(16, 16), QColor(0x0b, 0x0c, 0x0b));  // the middle bar
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);                   // a rounded corner
}

}  // namespace
