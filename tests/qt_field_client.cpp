// A Qt application with one text field, for the tests of the built program that paste into
// other programs' windows: it takes the input focus and writes one line per thing on standard
// output:
//   ready <window id>      (the field has the focus)
//   text <hex of the UTF-8 text>   (the field's text after each change)
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <string>

#include "x11_client.h"

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle("qt-field");
    field.resize(400, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        say("text " + testutil::to_hex(text.toStdString()));
    });
    field.show();
    // Without a window manager the application gives itself the focus.
    QTimer focus;
    bool told = false;
    QObject::connect(&focus, &QTimer::timeout, [&] {
        if (QApplication::focusWidget() == &field && field.isActiveWindow()) {
            if (!told) say("ready " + std::to_string(field.winId()));
            told = true;
            focus.stop();
            return;
        }
        field.activateWindow();
        field.setFocus();
    });
    focus.start(50);
    return app.exec();
}
