#pragma once
// One root window of the program (main_window or pill_window) made from the module for a test,
// with a settle step that also lays out hidden windows.
#include <memory>

#include "qml_util.h"
#include "bridge/root_windows.h"

namespace qmltest {

inline void polish_all(QQuickItem* item) {
    item->ensurePolished();
    for (QQuickItem* child : item->childItems()) polish_all(child);
}

struct RootWindow {
    Harness h;  // the application, the engine setup and the fonts
    std::unique_ptr<QQuickWindow> window;
    explicit RootWindow(const char* url) {
        qorv_ui::install_globals(h.engine());
        auto w = qorv_ui::create_root(h.engine(), url);
        if (!w)
            ADD_FAILURE() << w.error().chain();
        else
            window = std::move(*w);
    }
    void show() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    // Posted work, dropped parts and the layouts, which a hidden window would never run.
    void settle(int ms = 0) {
        Harness::settle(ms);
        polish_all(window->contentItem());
        Harness::settle();
    }
    QQuickItem* item(const char* name) { return find_item(window->contentItem(), name); }
};

// Both root windows, main_window and pill_window, made from one engine as the program makes them.
struct RootWindows {
    Harness h;
    std::unique_ptr<QQuickWindow> main;
    std::unique_ptr<QQuickWindow> pill;
    RootWindows() {
        qorv_ui::install_globals(h.engine());
        auto m = qorv_ui::create_root(h.engine(), qorv_ui::kMainWindowUrl);
        auto p = qorv_ui::create_root(h.engine(), qorv_ui::kPillWindowUrl);
        if (!m || !p) {
            ADD_FAILURE() << "windows not created";
            return;
        }
        main = std::move(*m);
        pill = std::move(*p);
    }
};

}  // namespace qmltest
