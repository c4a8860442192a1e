#pragma once
// Number rules of the main window's sidebar and the status pill, kept in C++ so that the texts
// are exact (JavaScript prints doubles, the pill works in single precision).
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qorv_ui {

// Path data of the spinner's quarter arc at clock time `t_ms`: one turn per 800 ms, clockwise,
// radius 7 around (8, 8), numbers in single precision in their shortest form.
QString spinner_arc_path(double t_ms);

// The pill volume after one wheel step: up 0.05 for a positive vertical delta, else down 0.05,
// narrowed to single precision and held within 0 to 1.5.
float wheel_volume(float volume, double vertical_delta);

// The pill volume for a pointer at `x` px on the 130 px slider, within 0 to 1.5.
float slider_volume(double x);

// `value` x 100 rounded to a whole number, halves away from zero (0.425 f gives 43).
long long whole_percent(float value);

// Milliseconds since the first call: the clock that frame-driven animations sample.
double clock_ms();
// Stops that clock at `ms` for good, so that renders of animated parts come out the same each time.
void freeze_clock(double ms);

}  // namespace qorv_ui

// For QML: `NumberRules.arc(t)`, `NumberRules.wheel(v, dy)`, `NumberRules.slider(x)`,
// `NumberRules.percent(v)`.
class NumberRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;
    Q_INVOKABLE QString arc(double t_ms) const { return qorv_ui::spinner_arc_path(t_ms); }
    Q_INVOKABLE double wheel(double volume, double vertical_delta) const {
        return qorv_ui::wheel_volume(static_cast<float>(volume), vertical_delta);
    }
    Q_INVOKABLE double slider(double x) const { return qorv_ui::slider_volume(x); }
    Q_INVOKABLE QString percent(double value) const {
        return QString::number(qorv_ui::whole_percent(static_cast<float>(value)));
    }
    Q_INVOKABLE double now() const { return qorv_ui::clock_ms(); }
};
