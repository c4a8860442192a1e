/*
 * Sorts mouse presses into those that begin a gesture and those that continue one. The filter sits
 * on the application object, so it sees a press before the receiver does; `repeat_` is thus
 * already up to date when the click made by that press is handled. Listeners are told only when
 * the value flips.
 */
#include "bridge/click_gesture.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QStyleHints>
#include <cmath>

// Compares with the previous press alone, so a run of clicks may last longer than one interval.
// With 400 ms, presses at 1000, 1300 and 1600 give false, true, true; one at 2000 gives false, as
// the limit is exclusive.
bool PressChain::press(quint64 timestamp, QPointF global, int button, int interval_ms,
                       int distance) {
    // A clock that went back (a wrapped server time, another source) starts a new gesture.
    const bool follows = any_ && button == last_button_ && timestamp >= last_time_ &&
                         timestamp - last_time_ < quint64(interval_ms) &&
                         std::abs(global.x() - last_place_.x()) <= distance &&
                         std::abs(global.y() - last_place_.y()) <= distance;
    // Stored whatever the verdict: a press that follows nothing is the one the next press is
    // measured against.
    any_ = true;
    last_time_ = timestamp;
    last_place_ = global;
    last_button_ = button;
    return follows;
}

ClickGesture::ClickGesture(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

ClickGesture* ClickGesture::instance() {
    static QPointer<ClickGesture> one;
    // The QPointer turns null when the application object deletes the filter, so no dangling
    // pointer is handed out.
    if (!one && QCoreApplication::instance()) one = new ClickGesture(QCoreApplication::instance());
    return one;
}

ClickGesture* ClickGesture::create(QQmlEngine*, QJSEngine*) {
    ClickGesture* one = instance();
    // Without this the QML engine would own the singleton and delete it, though the application
    // object owns it.
    QJSEngine::setObjectOwnership(one, QJSEngine::CppOwnership);
    return one;
}

bool ClickGesture::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches the window first and then each item it is offered to; the window's is the
    // one that counts.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QStyleHints* hints = QGuiApplication::styleHints();
        const bool follows =
            chain_.press(press->timestamp(), press->globalPosition(), int(press->button()),
                         hints->mouseDoubleClickInterval(), hints->mouseDoubleClickDistance());
        if (follows != repeat_) {
            repeat_ = follows;
            emit repeat_changed();
        }
    }
    // The filter only watches; returning true would swallow the event.
    return false;
}
