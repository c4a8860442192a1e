#pragma once
// Tells the click that begins a gesture from the later clicks of the same double or triple click.
// A click on a button of the pages may change what lies under the pointer (a button takes
// another's place, the row below moves up, another page comes); the second click of a double
// click must not act on what came there. So every button and row of the pages acts only on a
// click whose press began its gesture, whatever has come under the pointer meanwhile.
//
// A press continues the gesture of the previous one when it comes with the same button within
// the system's double-click time and distance of it, as the system counts a double click; the
// chain goes on, so the third press of a triple click continues it too. The times are the
// events' own, so a busy UI thread that handles the presses late judges them as they were made.
#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The rule on its own, fed with every press.
class PressChain {
  public:
    // True when this press continues the gesture of the one before.
    bool press(quint64 timestamp, QPointF global, int button, int interval_ms, int distance);

  private:
    bool any_ = false;
    quint64 last_time_ = 0;
    QPointF last_place_;
    int last_button_ = 0;
};

// One per process, watching the presses of every window; QML reads `repeat` when a click ends.
class ClickGesture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The last press continued a gesture: the click it makes is no click on a button.
    Q_PROPERTY(bool repeat READ repeat NOTIFY repeat_changed)
  public:
    // Made on first use, owned by the application object; watching from then on. The UI set-up
    // asks for it before any window exists, so the first press of every gesture is seen.
    static ClickGesture* instance();
    static ClickGesture* create(QQmlEngine*, QJSEngine*);

    bool repeat() const { return repeat_; }

  signals:
    void repeat_changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit ClickGesture(QObject* parent);

    PressChain chain_;
    bool repeat_ = false;
};
