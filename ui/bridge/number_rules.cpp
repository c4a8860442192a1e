/*
 * Turns times, wheel turns and slider positions into the values and path text a UI draws, with
 * both volume inputs limited by one shared clamp, and keeps a millisecond clock that can be held
 * still.
 */
#include "bridge/number_rules.h"

#include <QElapsedTimer>
#include <atomic>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "bridge/number_text.h"

namespace qorv_ui {

namespace {

QString num(double v) { return shortest_text(static_cast<float>(v)); }

float clamp_volume(double v) {
    float f = static_cast<float>(v);
    f = std::min(f, 1.5f);
    return std::max(f, 0.0f);
}

}  // namespace

QString spinner_arc_path(double t_ms) {
    // 0.45 degrees per millisecond makes a full turn in 800 ms; at 0 the quarter arc runs from
    // (15, 8) to (8, 15).
    const double a = t_ms * 0.45;
    const double rad = std::numbers::pi / 180.0;
    const double x1 = 8 + 7 * std::cos(a * rad);
    const double y1 = 8 + 7 * std::sin(a * rad);
    const double x2 = 8 + 7 * std::cos((a + 90) * rad);
    const double y2 = 8 + 7 * std::sin((a + 90) * rad);
    return QStringLiteral("M %1 %2 A 7 7 0 0 1 %3 %4").arg(num(x1), num(y1), num(x2), num(y2));
}

float wheel_volume(float volume, double vertical_delta) {
    const double step = vertical_delta > 0 ? 0.05 : -0.05;
    return clamp_volume(static_cast<double>(volume) + step);
}

float slider_volume(double x) {
    // NaN fails both comparisons in clamp_volume and would come out unchanged.
    if (std::isnan(x)) return 0.0f;
    // 130 units span the range, so x = 65 gives 0.75.
    return clamp_volume(x / 130.0 * 1.5);
}

long long whole_percent(float value) {
    const double v = static_cast<double>(value) * 100.0;
    // llround has no defined result for infinity or NaN.
    if (!std::isfinite(v)) return 0;
    return std::llround(v);
}

namespace {
// Negative means not frozen, so freeze_clock(-1) returns to the running timer.
std::atomic<double> frozen_clock{-1.0};
}  // namespace

void freeze_clock(double ms) { frozen_clock.store(ms); }

double clock_ms() {
    if (const double frozen = frozen_clock.load(); frozen >= 0) return frozen;
    // Starts at the first unfrozen call, not at program start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace qorv_ui
