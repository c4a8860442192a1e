#pragma once
// The two root windows of the program and how they are made: the renderer choice, the fonts,
// main_window first and pill_window second, from the QML module compiled into the program.
#include <QQuickWindow>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "error.h"

class QQmlEngine;

namespace qorv_ui {

inline constexpr const char* kMainWindowUrl = "qrc:/qt/qml/Qorv/MainWindow.qml";
inline constexpr const char* kPillWindowUrl = "qrc:/qt/qml/Qorv/PillWindow.qml";

// Before any window exists: the software renderer unless GPU drawing is on. The native-window
// back-end is the platform's default. Never fails; a refused choice is logged.
void choose_renderer(bool gpu_render);

// Registers the embedded fonts and makes "Inter" the default family. An error names what is
// missing.
qorv::Status prepare_fonts();
// Only the registration, which may run on another thread than the UI's (the font database
// locks itself); use_registered_fonts then takes its outcome on the UI thread.
qorv::Status register_fonts();
// Makes "Inter" the default family when `registered` (register_fonts's outcome) is ok, and
// returns it.
qorv::Status use_registered_fonts(qorv::Status registered);

struct AppWindows {
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> main;
    std::unique_ptr<QQuickWindow> pill;
    AppWindows();
    AppWindows(AppWindows&&) noexcept;
    AppWindows& operator=(AppWindows&&) noexcept;
    ~AppWindows();  // the windows go before their engine
};

// Creates one root window from the module (UI thread; the application object must exist),
// with `initial` property values in place before any binding runs.
qorv::Result<std::unique_ptr<QQuickWindow>> create_root(QQmlEngine& engine, const char* url,
                                                        const QVariantMap& initial = {});

// A new engine with the module's import path and the UI globals, then main_window and
// pill_window, in that order; main_window starts with `main_initial`. `before_windows`, when
// given, runs between the two steps, and its error ends the creation. Nothing is shown.
qorv::Result<AppWindows> create_windows(const QVariantMap& main_initial = {},
                                        const std::function<qorv::Status()>& before_windows = {});

}  // namespace qorv_ui
