#include "bridge/window_ops.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "app/dev_switches.h"
#include "log.h"
#include "platform/window_frame.h"

namespace qorv_ui {
namespace {

// Geometry in the settings is in physical pixels; Qt places windows in logical ones.
qreal ratio(const QQuickWindow& w) { return w.devicePixelRatio() > 0 ? w.devicePixelRatio() : 1.0; }

}  // namespace

bool restore_geometry(QQuickWindow& main, const std::optional<qorv::WindowGeometry>& g) {
    if (!g || !qorv::geometry_restorable(*g)) return false;
    qreal r = ratio(main);
    auto [x, y, w, h] = *g;
    // A size stored below the window's minimum would cut the page; the minimum wins.
    main.resize(std::max(qRound(w / r), main.minimumWidth()),
                std::max(qRound(h / r), main.minimumHeight()));
    main.setPosition(qRound(x / r), qRound(y / r));
    return true;
}

ScreenFit fit_to_work_areas(const QRect& want, const QMargins& frame,
                            const std::vector<QRect>& areas) {
    if (areas.empty()) return {want, false};
    const QRect outer = want.marginsAdded(frame);
    const QRect* best = &areas.front();
    long long best_overlap = 0;
    for (const QRect& a : areas) {
        const QRect common = a.intersected(outer);
        const long long overlap = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        // Left where it is while it fits the area and at least half of it is on it: a window
        // pushed partly past an edge by its user stays there. Its title bar, though, stays
        // below the area's top, where the pointer can take it.
        if (outer.width() <= a.width() && outer.height() <= a.height() &&
            2 * overlap >= 1LL * outer.width() * outer.height() &&
            (frame.top() <= 0 || outer.top() >= a.top()))
            return {want, false};
        if (overlap > best_overlap) {
            best_overlap = overlap;
            best = &a;
        }
    }
    const QRect inner = best->marginsRemoved(frame);
    QRect r = want;
    r.setWidth(std::min(want.width(), std::max(1, inner.width())));
    r.setHeight(std::min(want.height(), std::max(1, inner.height())));
    r.moveLeft(std::clamp(want.left(), inner.left(), inner.left() + inner.width() - r.width()));
    r.moveTop(std::clamp(want.top(), inner.top(), inner.top() + inner.height() - r.height()));
    return {r, true};
}

namespace {

// keep_on_screen with the window manager's frame `frame`; whether the window was moved.
bool keep_within_frame(QQuickWindow& main, const QMargins& frame) {
    // The primary screen first: a window on no screen goes there.
    std::vector<QRect> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) areas.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != primary) areas.push_back(s->availableGeometry());
    }
    if (areas.empty()) return false;
    // Below the window's minimum, the pages scroll: the minimum gives way to the largest area.
    int most_w = 0, most_h = 0;
    for (const QRect& a : areas) {
        most_w = std::max(most_w, a.width() - frame.left() - frame.right());
        most_h = std::max(most_h, a.height() - frame.top() - frame.bottom());
    }
    const QSize minimum = main.minimumSize();
    main.setMinimumSize(QSize(std::clamp(most_w, 1, std::max(1, minimum.width())),
                              std::clamp(most_h, 1, std::max(1, minimum.height()))));
    const ScreenFit fit = fit_to_work_areas(main.geometry(), frame, areas);
    if (!fit.moved) return false;
    main.resize(fit.rect.size());
    main.setPosition(fit.rect.topLeft());
    return true;
}

// Settles the main window's place once the window manager has framed it: the frame is known
// only from the window manager's answer, its frame extents and the configure events of the
// place it gave, which on a busy start (a screen reader's bridge, a loaded machine) come well
// after the window was shown. Ends once the framed window lies on a work area.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit FrameWatch(QQuickWindow& main) : QObject(&main), main_(main) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        connect(&main, &QWindow::visibleChanged, this, [this](bool shown) {
            if (shown) settle_soon();
        });
    }
    ~FrameWatch() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (main_.handle() && platform::is_frame_event(type.constData(), message, main_.winId()))
            settle_soon();
        return false;
    }

  private:
    // A window manager that puts the window elsewhere after each correction is not fought.
    static constexpr int kMostCorrections = 3;

    // Once the toolkit has taken the events at hand, so the window's geometry is theirs.
    void settle_soon() {
        if (std::exchange(pending_, true)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_ = false;
                settle();
            },
            Qt::QueuedConnection);
    }

    void settle() {
        if (!main_.isVisible() || !main_.handle()) return;
        QMargins frame = main_.frameMargins();
        // Only an X11 window has its frame told by the window manager's extents.
        if (QGuiApplication::platformName() == QLatin1String("xcb") &&
            platform::frame_told_later()) {
            const auto told = platform::frame_extents(main_.winId());
            if (!told) return;  // not framed yet: the extents come with an event of their own
            const qreal r = ratio(main_);
            frame = QMargins(qRound(told->left / r), qRound(told->top / r), qRound(told->right / r),
                             qRound(told->bottom / r));
        }
        if (!keep_within_frame(main_, frame) || ++corrections_ >= kMostCorrections) {
            qlog::debug("qorv_voice::window",
                        "window: placed at {},{} {}x{} in a frame of {},{},{},{}", main_.x(),
                        main_.y(), main_.width(), main_.height(), frame.left(), frame.top(),
                        frame.right(), frame.bottom());
            deleteLater();
        }
    }

    QQuickWindow& main_;
    bool pending_ = false;
    int corrections_ = 0;
};

}  // namespace

void keep_on_screen(QQuickWindow& main) { keep_within_frame(main, main.frameMargins()); }

void keep_on_screen_when_framed(QQuickWindow& main) {
    keep_on_screen(main);
    new FrameWatch(main);  // owned by the window
}

qorv::Status park_and_show_pill(QQuickWindow& pill) {
    qreal r = ratio(pill);
    pill.setPosition(qRound(kPillParkedX / r), qRound(kPillParkedY / r));
    pill.show();
    if (!pill.handle()) return qorv::Error("cannot show the pill window");
    return qorv::ok_status();
}

void start_show_timer(QQuickWindow& main) {
    // Every frame of the fade holds the whole page: it is built before the window shows (a
    // shown start made it with the window; a hidden start builds it now).
    main.setProperty("pages_built", true);
    WeakWindow weak(&main);
    if (main.isVisible()) {
        // Shown again while it fades out: it fades back in, and the hiding is called off.
        main.show();
        main.raise();
        single_shot(std::chrono::milliseconds(20),
                    [weak] { weak.set_property("content_visible", true); });
        return;
    }
    const bool first = !main.handle();
    main.setProperty("content_visible", false);
    // A window manager places a window shown again anew, as a new one, unless the program gives
    // its place: the one it had, where the user may have dragged it.
    if (!first) main.setPosition(main.position());
    // The fade starts once the window's first frame, the background alone, is on the screen: a
    // first frame that takes long on a busy machine would otherwise use up the fade's time.
    QObject::connect(
        &main, &QQuickWindow::frameSwapped, &main,
        [weak] { weak.set_property("content_visible", true); }, Qt::SingleShotConnection);
    main.show();
    main.raise();
}

void on_main_window_closed(QQuickWindow& main, qorv::AppState& state, const SettingsSaver& save) {
    qreal r = ratio(main);
    QRect frame = main.geometry();
    auto x = static_cast<std::int32_t>(qRound(frame.x() * r));
    auto y = static_cast<std::int32_t>(qRound(frame.y() * r));
    auto w = static_cast<std::int32_t>(qRound(frame.width() * r));
    auto h = static_cast<std::int32_t>(qRound(frame.height() * r));
    if (!qorv::geometry_storable(x, w)) return;
    auto settings = state.settings.lock();
    settings->window = qorv::WindowGeometry{x, y, w, h};
    if (save) (void)save(*settings);
}

void on_close_requested(const WeakWindow& main, const std::shared_ptr<qorv::AppState>& state,
                        const SettingsSaver& save) {
    QQuickWindow* w = main.upgrade();
    if (!w) return;
    on_main_window_closed(*w, *state, save);
    w->setProperty("content_visible", false);
    single_shot(std::chrono::milliseconds(130), [main] {
        QQuickWindow* win = main.upgrade();
        if (win && !win->property("content_visible").toBool()) win->hide();
    });
}

void show_pill_demo(const WeakWindow& pill, std::int32_t n) {
    QQuickWindow* w = pill.upgrade();
    if (!w) return;
    qorv::PillDemo d = qorv::pill_demo_content(n);
    QVariantList levels;
    for (float v : d.levels) levels << double(v);
    w->setProperty("pill_levels", levels);
    w->setProperty("pill_timer_text", QString::fromStdString(d.timer_text));
    w->setProperty("pill_state", int(d.state));
    w->setProperty("pill_volume_open", d.volume_open);
    w->setProperty("pill_volume", double(d.volume));
    w->setProperty("pill_text", QString::fromStdString(d.text));
    w->setProperty("pill_model_name", QString::fromStdString(d.model_name));
    w->setProperty("pill_action_text", QString::fromStdString(d.action_text));
    w->setPosition(0, 0);
}

}  // namespace qorv_ui
