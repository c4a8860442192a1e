// The yardstick of the start-up benchmark: the smallest Qt Quick program that opens a window of
// the main window's size the same way the program does (software renderer, one QML window),
// with the same hook lines on standard error.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    bool hidden = false;
    for (int i = 1; i < argc; ++i) hidden = hidden || std::strcmp(argv[i], "--hidden") == 0;
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nWindow { width: 1240; height: 820; color: \"#0b0c0b\"\n"
        "Text { text: \"QORV Voice\"; color: \"white\" } }",
        QUrl("file:///minimal.qml"));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        std::fprintf(stderr, "Error: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] { std::fprintf(stderr, "test hook: first frame\n"); }, Qt::SingleShotConnection);
    QTimer::singleShot(0, [] { std::fprintf(stderr, "test hook: idle\n"); });
    const char* quit = std::getenv("QORV_TEST_QUIT_AFTER_MS");
    QTimer::singleShot(quit ? std::atoi(quit) : 0, &app, &QCoreApplication::quit);
    if (!hidden) window->show();
    int status = app.exec();
    delete window;
    return status;
}
