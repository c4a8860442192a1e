/*
 * Moves the status pill's window through its states by writing properties on it and by running one
 * slide timer. A change from another thread goes through post_pill_state to apply_pill_state,
 * which writes the content, places the window and starts a slide with restart_pill_timer. While a
 * hide slide runs, pill_state keeps its old value; Hidden is written when the slide ends, and the
 * window is parked then. The running timer and the count of hides are statics without a lock, so
 * code that reaches them has to stay on the UI thread.
 */
#include "desktop/pill_control.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <limits>

#include "app/app_state.h"
#include "dictation/controller_ports.h"
#include "log.h"
#include "platform/window_shape.h"

namespace qorv_ui {
namespace {

using Clock = std::chrono::steady_clock;

// The UI thread's one animation timer; a new slide replaces (and stops) the running one.
QPointer<QTimer>& animation_slot() {
    // The timer is a child of the pill window and can die with it; the QPointer then reads null
    // instead of dangling.
    static QPointer<QTimer> slot;
    return slot;
}

// Counts the pill's hides; a delayed slide-in asked for before the latest hide does not run.
int& hide_count() {
    static int count = 0;
    return count;
}

// deleteLater frees the timer only once the event loop runs again, so it is stopped first:
// otherwise the old slide could still write the offset over the new one.
void drop_animation() {
    if (QTimer* t = animation_slot().data()) {
        t->stop();
        t->deleteLater();
    }
    animation_slot() = nullptr;
}

// A ratio of zero or less becomes 1, so callers can divide by the result.
qreal ratio(const QQuickWindow& w) { return w.devicePixelRatio() > 0 ? w.devicePixelRatio() : 1.0; }

// The parked position is in physical pixels while setPosition takes device-independent ones, hence
// the division by the ratio.
void park(QQuickWindow& w) {
    qreal r = ratio(w);
    w.setPosition(qRound(kPillParkedX / r), qRound(kPillParkedY / r));
}

// Converting a double outside int's range is undefined in C++, so the value is clamped first. NaN
// and minus infinity give 0, plus infinity the largest int; fractions are cut, so 92.5 becomes 92.
int saturate(double v) {
    if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<int>::max() : 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

// Returns nothing without a primary screen or with an empty area, and pill_place then uses its
// fallback.
std::optional<WorkArea> query_work_area() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    QRect a = screen->availableGeometry();
    if (a.isEmpty()) return std::nullopt;
    qreal r = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    // Left plus width is used because QRect::right() is one pixel short of the edge. The sums are
    // scaled to physical pixels: a bottom edge at 1040 with ratio 1.5 becomes 1560.
    return WorkArea{.left = qRound(a.left() * r),
                    .right = qRound((a.left() + a.width()) * r),
                    .bottom = qRound((a.top() + a.height()) * r)};
}

// Without a compositing manager the window's translucent pixels would show as a black box: the
// window is then shaped to the body, and filled with the body's border colour so the body's
// smoothed edges blend into that colour, not into black.
void shape_to_body(QQuickWindow& w) {
    // The body's geometry signals call this in either form, so it does nothing unless opaque_form
    // is set.
    const auto* body = w.findChild<QQuickItem*>("pill_body");
    if (!body || !w.property("opaque_form").toBool()) return;
    const auto id = std::uintptr_t(w.winId());
    const qreal r = ratio(w);
    const QRect body_px(qRound(body->x() * r), qRound(body->y() * r), qRound(body->width() * r),
                        qRound(body->height() * r));
    const QRect window_px(0, 0, qRound(w.width() * r), qRound(w.height() * r));
    std::vector<platform::ShapeRect> rects;
    // Hidden, nothing of it shows: a window manager that pulls the parked window back onto the
    // screen finds nothing to draw.
    if (shown_pill_state(w) != qorv::PillState::Hidden) {
        // The corner radius scales with the body: 22 at a ratio of 1.5 is 33 pixels.
        for (const QRect& q : rounded_shape(body_px, qRound(22 * r), window_px))
            rects.push_back({q.x(), q.y(), q.width(), q.height()});
    }
    platform::set_window_shape(id, rects);
}

// Follows the compositing manager as it is now: asked whenever the pill comes up. Only an X11
// window is shaped; elsewhere the system blends the translucent window.
void choose_form(QQuickWindow& w) {
    const bool opaque =
        QGuiApplication::platformName() == QStringLiteral("xcb") && !platform::compositing_active();
    // The old value is read before it is overwritten, so that a shape is cleared only where one
    // was in use. The new value must be stored before shape_to_body, which reads it.
    const bool was = w.property("opaque_form").toBool();
    w.setProperty("opaque_form", opaque);
    if (opaque) {
        shape_to_body(w);
    } else if (was) {
        platform::clear_window_shape(std::uintptr_t(w.winId()));
    }
}

void show_levels(QQuickWindow& w, const std::array<float, 12>& levels) {
    QVariantList list;
    for (float v : levels) list << double(v);
    w.setProperty("pill_levels", list);
}

}  // namespace

// Works row by row, then merges equal neighbours. A 20 x 8 body with radius 4 has insets 2, 1, 0,
// 0, 0, 0, 1, 2 and yields five rectangles, the middle one four rows high.
std::vector<QRect> rounded_shape(const QRect& body, int radius, const QRect& clip) {
    std::vector<QRect> out;
    // At most half the shorter side, so the top and bottom curves do not overlap and the insets
    // cannot use up more than the row's width.
    radius = std::clamp(radius, 0, std::min(body.width(), body.height()) / 2);
    for (int row = 0; row < body.height(); ++row) {
        // How far the row's pixels are inside the rounded ends: a pixel counts when its centre
        // lies within the corner's circle.
        int inset = 0;
        const double centre = row + 0.5;
        double dy = 0;
        if (centre < radius) dy = radius - centre;
        if (centre > body.height() - radius) dy = centre - (body.height() - radius);
        if (dy > 0) {
            const double half = std::sqrt(std::max(0.0, double(radius) * radius - dy * dy));
            // With radius 4, row 0 has dy 3.5 and half about 1.94; 4 - 1.94 - 0.5 is 1.56, rounded
            // up to an inset of 2.
            inset = int(std::ceil(radius - half - 0.5));
        }
        const QRect line =
            QRect(body.x() + inset, body.y() + row, body.width() - 2 * inset, 1).intersected(clip);
        if (line.isEmpty()) continue;
        // A row extends the last rectangle only when it has the same left edge and width and lies
        // directly below it.
        if (!out.empty() && out.back().left() == line.left() &&
            out.back().width() == line.width() && out.back().bottom() + 1 == line.top()) {
            out.back().setBottom(line.bottom());
        } else {
            out.push_back(line);
        }
    }
    return out;
}

SlideStep slide_step(bool show, float from, double elapsed_ms, double duration_ms) {
    // Limiting t to 0..1 makes a late tick land on the end value instead of running past it.
    float t = float(std::min(std::max(elapsed_ms, 0.0) / duration_ms, 1.0));
    SlideStep s;
    if (show) {
        float u = 1.0f - t;
        // Fast at first, then slowing: halfway through a show from 74 the offset is 0.125 * 74 =
        // 9.25.
        s.offset = u * u * u * from;
    } else {
        // Slow at first, then faster: halfway through a hide from 0 the offset is 0.25 * 74 =
        // 18.5.
        s.offset = from + (kPillHiddenOffset - from) * t * t;
    }
    s.done = t >= 1.0f;
    return s;
}

// With the fallback area and scale 1 the result is x = (1920 - 420) / 2 = 750 and y = 1040 - 74 =
// 966.
QPoint pill_place(std::optional<WorkArea> area, double scale) {
    WorkArea a = area.value_or(WorkArea{});
    int h = saturate(kPillHeight * scale);
    int w = saturate(kPillWidth * scale);
    int x = a.left + (a.right - a.left - w) / 2;
    return {x, a.bottom - h};
}

// In single precision like the slider's value, so 0.005 gives 0.01.
float round_volume(float volume) {
    float percent = volume * 100.0f;
    return std::round(percent) / 100.0f;
}

// Starts from the offset the window has now, so a slide that reverses another one continues from
// where that one had got to, without a jump.
void restart_pill_timer(const WeakWindow& pill, bool show) {
    QQuickWindow* w = pill.upgrade();
    if (!w) return;
    float from = float(w->property("pill_slide_offset").toDouble());
    double duration = kPillHideMs;
    if (!show) ++hide_count();
    if (show) {
        from = std::max(from, 0.0f);
        // At offset 0 the pill is already in place. The negated test also returns for NaN.
        if (!(from > 0.0f)) return;
        duration = kPillShowMs;
    }
    drop_animation();
    auto start = Clock::now();
    auto* timer = new QTimer(w);
    timer->setInterval(kPillTick);
    QObject::connect(timer, &QTimer::timeout, timer, [pill, show, from, duration, start, timer] {
        QQuickWindow* win = pill.upgrade();
        if (!win) return;
        // Progress comes from the clock, not from counting ticks, so delayed ticks make the slide
        // coarser but not longer.
        double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        SlideStep s = slide_step(show, from, elapsed, duration);
        win->setProperty("pill_slide_offset", double(s.offset));
        if (!s.done) return;
        if (!show) {
            // The state is written before shape_to_body, which reads it: only with Hidden does the
            // shape become empty. Parking comes last.
            win->setProperty("pill_state", int(qorv::PillState::Hidden));
            shape_to_body(*win);
            park(*win);
        }
        timer->stop();
        if (animation_slot().data() == timer) animation_slot() = nullptr;
        // This runs inside the timer's own signal, where a direct delete would destroy the object
        // still emitting it.
        timer->deleteLater();
    });
    animation_slot() = timer;
    timer->start();
}

void apply_pill_state(const WeakWindow& pill, qorv::PillState state, const std::string& text,
                      const std::string& model, const std::string& action) {
    QQuickWindow* w = pill.upgrade();
    if (!w) return;
    const qorv::PillState old = shown_pill_state(*w);
    // What the user sees, in words: the text and the action's button.
    qlog::debug("qorv_voice::pill", "pill: state {} (was {}) \"{}\" action \"{}\"", int(state),
                int(old), text, action);
    // pill_state is left alone here. A new state that arrives during the hide therefore finds the
    // old one not Hidden and turns the slide round below.
    if (state == qorv::PillState::Hidden) {
        // The content stays until the slide has ended, so the pill leaves with it.
        if (old != qorv::PillState::Hidden) restart_pill_timer(pill, false);
        return;
    }
    w->setProperty("pill_text", QString::fromStdString(text));
    w->setProperty("pill_model_name", QString::fromStdString(model));
    w->setProperty("pill_action_text", QString::fromStdString(action));
    if (state != qorv::PillState::Reading) w->setProperty("pill_paused", false);
    w->setProperty("pill_state", int(state));
    if (old != qorv::PillState::Hidden) {
        // Above 0 the pill is on its way in or out, so it is slid back up; at 0 the new content is
        // enough.
        if (w->property("pill_slide_offset").toDouble() > 0) restart_pill_timer(pill, true);
        return;
    }
    // The offset is set before the window moves onto the screen, so the pill does not show at rest
    // before it slides in. The new state is already written, which choose_form needs to shape a
    // visible body.
    w->setProperty("pill_slide_offset", double(kPillHiddenOffset));
    choose_form(*w);
    QPoint at = pill_place(query_work_area(), ratio(*w));
    qreal r = ratio(*w);
    w->setPosition(qRound(at.x() / r), qRound(at.y() / r));
    w->raise();
    // The count is captured now and compared after the delay: a hide started in between raises it,
    // and this slide-in then does not undo that hide.
    single_shot(kPillPlaceDelay, [pill, hides = hide_count()] {
        if (hides == hide_count()) restart_pill_timer(pill, true);
    });
}

qorv::PillState shown_pill_state(const QObject& pill) {
    // A window without the property reads as 0, which is Hidden.
    return qorv::PillState(pill.property("pill_state").toInt());
}

qorv::PillState shown_pill_state(const WeakWindow& pill) {
    return qorv::PillState(pill.property("pill_state").toInt());
}

void post_pill_state(const WeakWindow& pill, qorv::PillState state, std::string text,
                     std::string model, std::string action) {
    // The strings are moved into the closure because it can run after the caller has returned.
    post_to_ui(
        [pill, state, text = std::move(text), model = std::move(model),
         action = std::move(action)] { apply_pill_state(pill, state, text, model, action); });
}

// The state is checked when the hide is due, so a hide meant for an old notice leaves a recording
// that has started since on screen.
void auto_hide_pill(const WeakWindow& pill) {
    const qorv::PillState s = shown_pill_state(pill);
    if (s == qorv::PillState::Pasted || s == qorv::PillState::Notice)
        restart_pill_timer(pill, false);
}

void hide_pill_after_reading(const WeakWindow& pill) {
    if (shown_pill_state(pill) == qorv::PillState::Reading) restart_pill_timer(pill, false);
}

void style_pill_window(const WeakWindow& pill) {
    QQuickWindow* w = pill.upgrade();
    if (!w) return;
    park(*w);
    if (auto* body = w->findChild<QQuickItem*>("pill_body")) {
        // A shape does not follow the body by itself, so each move or resize of it recomputes the
        // shape. The connections end with the window, and a further call would add four more.
        auto follow = [pill] {
            if (QQuickWindow* win = pill.upgrade()) shape_to_body(*win);
        };
        QObject::connect(body, &QQuickItem::xChanged, w, follow);
        QObject::connect(body, &QQuickItem::yChanged, w, follow);
        QObject::connect(body, &QQuickItem::widthChanged, w, follow);
        QObject::connect(body, &QQuickItem::heightChanged, w, follow);
    }
    choose_form(*w);
}

void PillLevelBuffer::reset() {
    std::lock_guard g(lock_);
    values_.fill(0.0f);
}

std::array<float, 12> PillLevelBuffer::push(float level) {
    std::lock_guard g(lock_);
    // Index 0 holds the oldest level and index 11 the newest. The overlapping copy is allowed
    // because it moves values towards the front. The result is copied under the lock, so the
    // caller can post it without holding it.
    std::copy(values_.begin() + 1, values_.end(), values_.begin());
    values_.back() = level;
    return values_;
}

void post_pill_levels(const WeakWindow& pill, const std::array<float, 12>& levels,
                      std::uint64_t seconds) {
    post_to_ui([pill, levels, seconds] {
        QQuickWindow* w = pill.upgrade();
        if (!w) return;
        show_levels(*w, levels);
        w->setProperty("pill_timer_text", QString::fromStdString(pill_timer_text(seconds)));
    });
}

void push_level_sample(const WeakWindow& pill, PillLevelBuffer& buffer, Clock::time_point start,
                       float level) {
    auto levels = buffer.push(level);
    auto now = Clock::now();
    // A start that is not in the past counts as 0; a negative count would turn into a huge
    // unsigned number. Part seconds are cut, so 2.9 s shows as 2.
    std::uint64_t secs =
        now > start
            ? std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(now - start).count())
            : 0;
    post_pill_levels(pill, levels, secs);
}

void post_reset_recording_display(const WeakWindow& pill) {
    post_to_ui([pill] {
        QQuickWindow* w = pill.upgrade();
        if (!w) return;
        w->setProperty("pill_timer_text", QStringLiteral("0:00"));
        // The empty braces make an array of twelve zeros, which flattens the meter.
        show_levels(*w, {});
    });
}

void post_pill_paused(const WeakWindow& pill, bool paused) {
    post_property(pill, "pill_paused", paused);
}

void post_pill_volume(const WeakWindow& pill, float volume) {
    post_property(pill, "pill_volume", double(volume));
}

void on_pill_volume(const std::shared_ptr<qorv::AppState>& state, const WeakWindow& main,
                    const SettingsSaver& save, float volume) {
    // Rounded once at the start, so the player, the saved settings and the reader page get the
    // same value. The two locks are held one after the other, not together.
    float v = round_volume(volume);
    {
        auto& slot = state->reader_state.player_slot;
        std::lock_guard g(slot.mu);
        // Without a player in the slot the volume is still stored below.
        if (slot.value) slot.value->send(player::SetVolume{v});
    }
    {
        auto settings = state->settings.lock();
        settings->reader.volume = v;
        if (save) (void)save(*settings);
    }
    main.set_property("reader_volume", double(v));
}

void QtPillPoster::post_pill_state(qorv::PillState state, const std::string& text,
                                   const std::string& model, const std::string& action_label) {
    // The qualified name reaches the free function; unqualified, the lookup would find this
    // member.
    qorv_ui::post_pill_state(pill_, state, text, model, action_label);
}

void QtPillPoster::hide_pill_after_delay() {
    // Adds no wait of its own: the hide is posted at once, and the state is checked when it runs.
    post_to_ui([pill = pill_] { auto_hide_pill(pill); });
}

void show_pill_notice(const WeakWindow& pill, const State& state, const std::string& text,
                      std::uint16_t ms) {
    if (!state) return;
    qorv::AppNoticeAction action(state);
    qorv::set_status_notice(action, std::make_shared<QtPillPoster>(pill), {text, "", "", ms});
}

}  // namespace qorv_ui
