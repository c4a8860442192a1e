#pragma once
// Window operations of start-up, the tray and the close request: showing the main window with
// its fade, storing and restoring its geometry, parking the pill, and the pill demonstration.
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_state.h"
#include "bridge/bridge.h"
#include "error.h"

namespace qorv_ui {

using SettingsSaver = std::function<qorv::Status(const qorv::Settings&)>;

// Changes the settings under their lock and saves while still holding it; a failed save is
// dropped: the change stays in memory and is written with the next one.
template <typename F>
void change_and_save(qorv::AppState& state, const SettingsSaver& save, F&& change) {
    auto settings = state.settings.lock();
    change(*settings);
    if (save) (void)save(*settings);
}

// Applies a stored [x, y, w, h] (physical pixels) when it lies within the bounds; otherwise
// the toolkit's size and placement stay. Returns whether it was applied.
bool restore_geometry(QQuickWindow& main, const std::optional<qorv::WindowGeometry>& g);

// Where the main window goes on the screens there are now (logical pixels): `want` is the
// window's own rectangle, `frame` the window manager's margins round it. A window that fits a
// work area and lies on it at least by half, with its title bar (the frame's top) not above the
// area, stays; any other is put wholly into the area it overlaps most (the primary, the first
// area, when it overlaps none), shrunk to fit it.
struct ScreenFit {
    QRect rect;
    bool moved = false;
};
ScreenFit fit_to_work_areas(const QRect& want, const QMargins& frame,
                            const std::vector<QRect>& areas);

// Keeps the main window on a current screen: a place stored on a monitor that is gone, or a
// window larger than the screen, is brought within a work area; the window's minimum size is
// lowered to the work area where it is smaller, and the pages scroll instead.
void keep_on_screen(QQuickWindow& main);
// keep_on_screen now, and again as the window manager answers once the window is first shown:
// when it has told the frame (its extents) and after each configure event that follows a
// correction, until the framed window lies wholly on a work area.
void keep_on_screen_when_framed(QQuickWindow& main);

// Where the pill waits while it shows nothing: off every screen.
inline constexpr int kPillParkedX = -20000;
inline constexpr int kPillParkedY = -20000;

// Moves the pill off-screen and shows it; an error when the system gave it no window.
qorv::Status park_and_show_pill(QQuickWindow& pill);

// Shows the main window, its page built, and fades its content in over the window's background
// once the first frame is on the screen; a window shown again after it was hidden opens where
// it was, and one still shown (fading out after a close) fades back in 20 ms later.
void start_show_timer(QQuickWindow& main);

// Stores the main window's position and size in the settings and saves them, unless the
// window is minimised or parked. Takes the settings lock.
void on_main_window_closed(QQuickWindow& main, qorv::AppState& state, const SettingsSaver& save);

// The title-bar close: the window stays, its geometry is stored, the content fades out and
// the window is hidden 130 ms later unless it was shown again meanwhile.
void on_close_requested(const WeakWindow& main, const std::shared_ptr<qorv::AppState>& state,
                        const SettingsSaver& save);

// The QORV_PILL_DEMO content, and the pill moved to the top-left corner of the screen.
void show_pill_demo(const WeakWindow& pill, std::int32_t n);

}  // namespace qorv_ui
