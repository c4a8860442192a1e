#include "bridge/globals.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include "bridge/click_gesture.h"
#include "bridge/text_accessibility.h"

namespace qorv_ui {

QObject* theme(QQmlEngine& engine) {
    // Asked through QML so that the module's types are registered with this engine first.
    QQmlComponent probe(&engine);
    probe.setData("import QtQml\nimport Qorv\nQtObject { readonly property QtObject t: Theme }",
                  QUrl("qrc:/qorv_theme_probe.qml"));
    QObject* holder = probe.create();
    if (!holder) return nullptr;
    QObject* t = holder->property("t").value<QObject*>();
    delete holder;
    return t;
}

void install_globals(QQmlEngine& engine) {
    install_text_accessibility();
    ClickGesture::instance();  // sees every press from the first window on
    if (QObject* t = theme(engine)) engine.rootContext()->setContextProperty("theme", t);
}

}  // namespace qorv_ui
