#pragma once
// Helpers for tests that create QML components of the Qorv module on the offscreen platform.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <string>

#include "bridge/fonts.h"
#include "bridge/globals.h"
#include "bridge/text_accessibility.h"

namespace qmltest {

// One application for the whole test program, made on first use, with the program's fonts.
inline QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "qml_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = [] {
        auto* a = new QGuiApplication(argc, argv);
        qorv_ui::load_embedded_fonts();
        qorv_ui::install_text_accessibility();
        QGuiApplication::setFont(QFont("Inter"));
        return a;
    }();
    return *instance;
}

// An engine with the module's import path and a window to put items into.
class Harness {
  public:
    Harness() {
        engine_.addImportPath("qrc:/qt/qml");
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(800, 600);
        window_->setColor(Qt::black);
    }
    ~Harness() {
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) delete *it;
        objects_.clear();
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    QQmlEngine& engine() { return engine_; }
    QQuickWindow& window() { return *window_; }

    // Creates `qml` (a body after "import QtQuick; import Qorv") and puts an item into the window.
    QObject* create(const std::string& body) {
        QQmlComponent component(&engine_);
        std::string src = "import QtQuick\nimport QtQuick.Controls\nimport Qorv\n" + body;
        component.setData(QByteArray::fromStdString(src), QUrl("file:///qml_test.qml"));
        QObject* obj = component.create();
        if (!obj) {
            ADD_FAILURE() << component.errorString().toStdString() << "\n" << src;
            return nullptr;
        }
        if (auto* item = qobject_cast<QQuickItem*>(obj))
            item->setParentItem(window_->contentItem());
        objects_.push_back(obj);
        return obj;
    }
    QQuickItem* create_item(const std::string& body) {
        return qobject_cast<QQuickItem*>(create(body));
    }

    // Shows the window and waits until it has drawn once, so input reaches the items.
    void show() {
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // The pointer starts in the bottom right corner, away from the items under test.
        QTest::mouseMove(window_.get(), QPoint(window_->width() - 1, window_->height() - 1));
        settle();
    }
    // Runs pending events, deferred deletions included (a Loader drops its item that way).
    static void settle(int ms = 0) {
        QCoreApplication::processEvents();
        if (ms > 0) QTest::qWait(ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QObject* theme() { return qorv_ui::theme(engine_); }
    void set_dark(bool dark) { theme()->setProperty("dark", dark); }

    void click(QQuickItem* item) { click_at(item, QPointF(item->width() / 2, item->height() / 2)); }
    void click_at(QQuickItem* item, QPointF local) {
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
        settle();
    }
    void hover(QQuickItem* item) {
        QTest::mouseMove(window_.get(), qmltest::Harness::centre(item));
        settle();
    }
    void hover_at(QPoint scene_point) {
        QTest::mouseMove(window_.get(), scene_point);
        settle();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(window_.get(), key, mods);
        settle();
    }
    // Types text as key presses (QTest's keyClicks takes widgets only).
    void type(const QString& text) {
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, window_.get(), ch == ' ' ? Qt::Key_Space : Qt::Key_A,
                                QString(ch), Qt::NoModifier);
        settle();
    }
    static QPoint centre(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

  private:
    bool app_ready_ = (app(), true);  // the application must exist before the engine
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::vector<QObject*> objects_;
};

// The first object below `root` (root included) whose objectName is `name`.
inline QObject* find(QObject* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems())
            if (QObject* f = find(child, name)) return f;
    }
    for (QObject* child : root->children())
        if (QObject* f = find(child, name)) return f;
    return nullptr;
}

inline QQuickItem* find_item(QObject* root, const QString& name) {
    return qobject_cast<QQuickItem*>(find(root, name));
}

// Every item below `root` (root included) whose objectName is `name`.
inline QList<QQuickItem*> find_all(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (!root) return found;
    if (root->objectName() == name) found << root;
    for (QQuickItem* child : root->childItems()) found << find_all(child, name);
    return found;
}

// Number of objects below `root` (root included) with that objectName.
inline int count(QObject* root, const QString& name) {
    if (!root) return 0;
    int n = root->objectName() == name ? 1 : 0;
    QSet<QObject*> seen;
    if (auto* item = qobject_cast<QQuickItem*>(root))
        for (QQuickItem* child : item->childItems()) {
            seen.insert(child);
            n += count(child, name);
        }
    for (QObject* child : root->children())
        if (!seen.contains(child)) n += count(child, name);
    return n;
}

// The item's rectangle in window coordinates.
inline QRectF scene_rect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

inline QPoint centre(QQuickItem* item) { return scene_rect(item).center().toPoint(); }

// A colour property as "#rrggbb" (alpha left out) or "#aarrggbb".
inline std::string rgb(QObject* o, const char* property) {
    return o->property(property).value<QColor>().name().toStdString();
}
inline std::string hex(QObject* o, const char* property) {
    return o->property(property).value<QColor>().name(QColor::HexArgb).toStdString();
}
// The border colour and width of a Rectangle.
inline std::string border(QObject* o) {
    QObject* b = o->property("border").value<QObject*>();
    return b ? b->property("color").value<QColor>().name().toStdString() : "";
}
inline double border_width(QObject* o) {
    QObject* b = o->property("border").value<QObject*>();
    return b ? b->property("width").toDouble() : -1;
}

inline std::string str(const QVariant& v) { return v.toString().toStdString(); }

}  // namespace qmltest
