// needs: ui
// The pill on the X server without a compositing manager, where its translucent pixels would
// show black: the window is shaped to the body (read back by another X client), nothing of it
// is left on screen while parked, and the screen shows no black inside the outline.
#include "desktop/pill_control.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>

#include "bridge/root_windows.h"
#include "bridge/window_ops.h"
#include "pill_window.h"
#include "qml_util.h"
#include "test_util.h"
#include "x11_client.h"
// Last: Xlib's macros would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

using qorv_ui::WeakWindow;

using pilltest::PillWindow;

// The pill window's outline as the X server holds it, read on a connection of another client.
struct ServerShape {
    bool shaped = false;
    std::vector<QRect> rects;
    QRect bounds;
};
ServerShape server_shape(Display* dpy, Window w) {
    ServerShape out;
    int bounding = 0, clip = 0;
    int bx = 0, by = 0, cx = 0, cy = 0;
    unsigned bw = 0, bh = 0, cw = 0, ch = 0;
    XShapeQueryExtents(dpy, w, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    out.shaped = bounding;
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(dpy, w, ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) {
        out.rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
        out.bounds = out.bounds.united(out.rects.back());
    }
    if (r) XFree(r);
    return out;
}

TEST(PillShape, WithoutACompositorTheWindowIsShapedToTheBody) {
    if (!testutil::have_display()) GTEST_SKIP() << "no X display";
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(other));
    if (XGetSelectionOwner(other, XInternAtom(other, cm.c_str(), False)) != None)
        GTEST_SKIP() << "a compositing manager runs on this display";
    qmltest::app();
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "not on X11";
    PillWindow f;
    ASSERT_TRUE(f.pill);
    WeakWindow weak(f.pill.get());
    QTest::qWait(50);  // as the program prepares the pill 50 ms after it is shown
    qorv_ui::style_pill_window(weak);
    const Window id = Window(f.pill->winId());
    // Parked, nothing of it is on screen: a window manager that pulls it back in shows nothing.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server_shape(other, id).shaped; }, testutil::kPatienceMs));
    EXPECT_EQ(server_shape(other, id).rects, std::vector<QRect>{});

    qorv_ui::apply_pill_state(weak, qorv::PillState::Recording, "", "", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.offset() == 0.0f; }, testutil::kPatienceMs));
    QQuickItem* body = f.pill->findChild<QQuickItem*>("pill_body");
    ASSERT_TRUE(body);
    const qreal r = f.pill->devicePixelRatio();
    const QRect body_px(qRound(body->x() * r), qRound(body->y() * r), qRound(body->width() * r),
                        qRound(body->height() * r));
    ServerShape shape;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shape = server_shape(other, id);
            return shape.bounds == body_px;
        },
        testutil::kPatienceMs))
        << "the outline ends at " << shape.bounds.x() << "," << shape.bounds.y() << " "
        << shape.bounds.width() << "x" << shape.bounds.height();
    // Round ends: the outline's top row is narrower than the body.
    QRect top;
    for (const QRect& q : shape.rects)
        if (q.top() == body_px.top()) top = q;
    EXPECT_GT(top.left(), body_px.left() + 5);
    EXPECT_LT(top.right(), body_px.right() - 5);

    // What the screen shows inside the outline: the body, with no black of undrawn pixels.
    const QPoint at = f.physical_pos();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            XImage* img = XGetImage(other, DefaultRootWindow(other), at.x(), at.y(),
                                    unsigned(qRound(f.pill->width() * r)),
                                    unsigned(qRound(f.pill->height() * r)), AllPlanes, ZPixmap);
            if (!img) return false;
            int black = 0, drawn = 0;
            for (const QRect& q : shape.rects)
                for (int y = q.top(); y <= q.bottom(); ++y)
                    for (int x = q.left(); x <= q.right(); ++x) {
                        ++drawn;
                        if ((XGetPixel(img, x, y) & 0xffffff) == 0) ++black;
                    }
            XDestroyImage(img);
            return drawn > 0 && black == 0;
        },
        3000))
        << "black pixels inside the pill";

    // Slid out and parked again, the outline is empty once more.
    qorv_ui::apply_pill_state(weak, qorv::PillState::Hidden, "", "", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pill->property("pill_state").toInt() == 0; },
                                testutil::kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_shape(other, id).rects.empty(); },
                                testutil::kPatienceMs));
    XCloseDisplay(other);
}

}  // namespace
