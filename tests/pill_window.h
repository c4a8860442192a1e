// The pill window made as the program makes it, parked and shown, for the pill's tests.
#pragma once

#include <QQuickWindow>
#include <memory>

#include <gtest/gtest.h>

#include "bridge/root_windows.h"
#include "bridge/window_ops.h"
#include "qml_util.h"

namespace pilltest {

struct PillWindow {
    // Declared before the window so that it is destroyed after it: the window comes from this
    // harness's engine.
    qmltest::Harness h;
    std::unique_ptr<QQuickWindow> pill;
    PillWindow() {
        qmltest::app();
        qorv_ui::open_ui_context();
        qorv_ui::install_globals(h.engine());
        auto p = qorv_ui::create_root(h.engine(), qorv_ui::kPillWindowUrl);
        if (!p) {
            // A constructor can't abort the test, so pill stays null here; tests must assert it
            // before offset() or physical_pos(), which dereference it unchecked.
            ADD_FAILURE() << p.error().chain();
            return;
        }
        pill = std::move(*p);
        EXPECT_TRUE(qorv_ui::park_and_show_pill(*pill).ok());
    }
    float offset() const { return float(pill->property("pill_slide_offset").toDouble()); }
    // Scales Qt's logical position to device pixels: x = 101 at ratio 1.5 gives 151.5, rounded to
    // 152.
    QPoint physical_pos() const {
        qreal r = pill->devicePixelRatio();
        return QPoint(qRound(pill->x() * r), qRound(pill->y() * r));
    }
};

}  // namespace pilltest
