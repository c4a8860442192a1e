/*
 * Picks the renderer, registers the fonts and builds the engine with its two windows.
 * create_windows sets up the engine first, then lets before_windows stop the creation before any
 * QML is loaded. Font and window failures return as errors, while a refused renderer is only
 * logged.
 */
#include "bridge/root_windows.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSGRendererInterface>

#include "bridge/fonts.h"
#include "bridge/globals.h"
#include "log.h"

namespace qorv_ui {

void choose_renderer(bool gpu_render) {
    if (gpu_render) return;  // the toolkit's default (GPU) renderer stays
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // setGraphicsApi returns nothing, so the back-end's name is read back to learn whether the
    // choice took.
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software"))
        qlog::warn("qorv_voice", "backend: the software renderer was refused");
}

qorv::Status register_fonts() {
    QStringList families = load_embedded_fonts();
    // The check ends at the first absent family, so the error names that one even if more are
    // missing.
    for (const char* want : {"Inter", "JetBrains Mono", "Space Grotesk"})
        if (!families.contains(QString::fromLatin1(want)))
            return qorv::Error(std::string("font not registered: ") + want);
    return qorv::ok_status();
}

qorv::Status use_registered_fonts(qorv::Status registered) {
    if (registered) QGuiApplication::setFont(QFont("Inter"));
    return registered;
}

qorv::Status prepare_fonts() { return use_registered_fonts(register_fonts()); }

// Defaulted here and not in the header, where QQmlEngine is only declared: unique_ptr needs the
// complete type to delete it.
AppWindows::AppWindows() = default;
AppWindows::AppWindows(AppWindows&&) noexcept = default;
AppWindows& AppWindows::operator=(AppWindows&&) noexcept = default;
AppWindows::~AppWindows() {
    // Spelled out so that the order does not hang on how the members are declared.
    pill.reset();
    main.reset();
    engine.reset();
}

qorv::Result<std::unique_ptr<QQuickWindow>> create_root(QQmlEngine& engine, const char* url,
                                                        const QVariantMap& initial) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    if (component.isError())
        return qorv::Error(component.errorString().trimmed().toStdString())
            .context(std::string("cannot load ") + url);
    QObject* obj = component.createWithInitialProperties(initial);
    if (!obj)
        return qorv::Error(component.errorString().trimmed().toStdString())
            .context(std::string("cannot create ") + url);
    auto* window = qobject_cast<QQuickWindow*>(obj);
    if (!window) {
        // The component hands its object to the caller, so a root of another type must be deleted
        // here or it leaks.
        delete obj;
        return qorv::Error(std::string(url) + " is not a window");
    }
    return std::unique_ptr<QQuickWindow>(window);
}

qorv::Result<AppWindows> create_windows(const QVariantMap& main_initial,
                                        const std::function<qorv::Status()>& before_windows) {
    AppWindows w;
    w.engine = std::make_unique<QQmlEngine>();
    w.engine->addImportPath("qrc:/qt/qml");
    install_globals(*w.engine);
    if (before_windows)
        if (auto ready = before_windows(); !ready) return ready.error();
    auto main = create_root(*w.engine, kMainWindowUrl, main_initial);
    if (!main) return main.error();
    w.main = std::move(*main);
    auto pill = create_root(*w.engine, kPillWindowUrl);
    // Returning here destroys `w`, which takes the finished main window down before the engine.
    if (!pill) return pill.error();
    w.pill = std::move(*pill);
    return w;
}

}  // namespace qorv_ui
