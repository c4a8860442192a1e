#pragma once
// The notification-area icon and its menu, and what its items do. The icon lives until shut-down;
// closing the main window only hides it, and the menu's "Wyłącz" ends the event loop.
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "bridge/bridge.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"

class QSystemTrayIcon;

namespace qorv_ui {

struct TrayContext {
    WeakWindow main;
    WeakWindow pill;
    State state;
    ControllerPort port;
    SettingsSaver save;
    std::function<void(const WeakWindow& main, const State&)> refresh_dashboard;
};

// The menu's item ids, in order ("" is the separator).
inline constexpr const char* kTrayItems[] = {"open", "read", "theme", "", "quit"};

// The image size for the system's small-icon width: 16, 20, 24 or 32.
int tray_image_size(int small_icon_width);
// The rounded accent square with five bars.
QImage tray_image(int size);

// UI thread. Logs "tray: <why>" and goes on without an icon when there is no tray.
void build_tray(TrayContext context);
// The icon built by build_tray, or null.
QSystemTrayIcon* tray_icon();
// Drops the icon (shut-down, tests).
void remove_tray();

// UI thread: one menu item by id; an unknown id does nothing.
void apply_tray_item(const TrayContext& context, const std::string& id);

// UI thread: the program's one way to end, the menu's "Wyłącz": the event loop ends and the
// shut-down steps run.
void quit_program();

// UI thread: SIGTERM, SIGINT and SIGHUP end the program as quit_program does; a second one ends
// it at once. The watch lives as long as `owner`.
void watch_quit_signals(QObject& owner);

// The theme switch shared by the tray item and the settings page.
void switch_theme(const TrayContext& context, bool dark);

// The program's window icon (the large and the small images), scaled on a worker and set on
// the UI thread a moment later.
void set_main_window_icons(const WeakWindow& main);

}  // namespace qorv_ui
