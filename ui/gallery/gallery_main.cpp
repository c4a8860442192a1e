// Renders the shared widgets in each of their states, in the dark and the light variant, into
// PNG files, so that a person can look at them. Usage: widget_gallery OUTPUT_FOLDER
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>

#include "bridge/fonts.h"
#include "bridge/globals.h"
#include "bridge/text_accessibility.h"

namespace {

// One picture to make. scenes() builds the list, and main renders each element once per variant in
// a window of its own.
struct Scene {
    // Becomes the first part of the file name, so it must be unique: two scenes with the same name
    // would write to the same file.
    const char* name;
    // The width and height size both the window and the root rectangle around the body.
    int width;
    int height;
    // QML for the content only; main adds the imports, the background and a 20 pixel offset from
    // the top left. The struct keeps just the pointer, so the text has to outlive it, as string
    // literals do.
    const char* body;
    // Input given after the scene is shown, before it is grabbed; empty for none.
    std::function<void(QQuickWindow&, QQuickItem&)> act;
};

// Searches depth first and returns the first match, the root included, so a name used twice finds
// the earlier item. It walks visual children, which also reaches items inside a widget, such as
// the track of a toggle. Returns null when nothing matches.
QQuickItem* named(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* f = named(child, name)) return f;
    return nullptr;
}

QPoint centre_of(QQuickItem* item) {
    // Scene coordinates are what the QTest mouse calls expect for a window. An unscaled item 80 by
    // 34 whose corner is at (100, 50) gives (140, 67).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void hover(QQuickWindow& w, QQuickItem& root, const char* name) {
    // An unknown name moves nothing and reports nothing, so the scene would be saved in its
    // resting state. The names passed here must match an objectName in the body or inside a
    // widget.
    if (QQuickItem* item = named(&root, name)) QTest::mouseMove(&w, centre_of(item));
    // Runs the event loop so the hover look is applied before the next step.
    QTest::qWait(30);
}

// Types text as key presses (QTest's keyClicks takes widgets only).
void type_text(QQuickWindow& w, const QString& text) {
    // The character to insert travels in the text argument, so letters such as ł need no key code
    // of their own: everything but a space is sent as Key_A. The keys go to the window, so a field
    // must have the focus first; callers click it before typing.
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, &w, ch == ' ' ? Qt::Key_Space : Qt::Key_A, QString(ch),
                            Qt::NoModifier);
}

// Presses and releases at the centre of the item, then lets the event loop handle what follows,
// such as a list opening or a field taking the focus. An unknown name is passed over, as in hover.
void click(QQuickWindow& w, QQuickItem& root, const char* name) {
    if (QQuickItem* item = named(&root, name))
        QTest::mouseClick(&w, Qt::LeftButton, {}, centre_of(item));
    QTest::qWait(30);
}

// The overview: every widget in its resting states.
const char* kOverview = R"QML(
Column {
    spacing: 18
    Row {
        spacing: 14
        Repeater {
            model: ["dash", "history", "book", "spark", "speaker", "chip", "gear", "catalog",
                    "search", "play", "stop", "refresh", "down", "chev", "bulb", "x", "check",
                    "mute", "spark1", "speaker1", "pause"]
            Column {
                spacing: 4
                Icon { name: modelData; anchors.horizontalCenter: parent.horizontalCenter }
                MutedLabel { text: modelData; font.pixelSize: 9; anchors.horizontalCenter: parent.horizontalCenter }
            }
        }
    }
    Row {
        spacing: 14
        Icon { name: "play"; width: 36; height: 36; colour: Theme.accent }
        Icon { name: "gear"; width: 48; height: 48 }
        Icon { name: "refresh"; width: 14; height: 14; stroke_width: 1.8 }
        Icon { name: "Play"; width: 18; height: 18 }
    }
    PageHeader { width: 620; title: "Modele"; note: "Co rozpoznaje mowę, co poprawia tekst i co wychodzi z komputera. Nowe modele i głosy pobierasz w Katalogu." }
    PageHeader { width: 620; title: "Ustawienia" }
    Row {
        spacing: 10
        Badge { text: "Neutralny" }
        Badge { text: "Aktywny"; tone: 1 }
        Badge { text: "Lokalnie"; tone: 2 }
        Badge { text: "☁ Chmura"; tone: 3 }
        Badge { text: "Nowy"; tone: 4 }
        Badge { text: "Błąd klucza"; tone: 5 }
        Badge { text: "Domyślny"; tone: 1; dot: true }
        Badge { text: "Czeka"; tone: 3; dot: true }
        Badge { text: "Kropka"; dot: true }
        Badge { text: "" }
    }
    Row {
        spacing: 10
        ChoiceChip { text: "Ctrl+Shift+Space" }
        ChoiceChip { text: "Esc"; selected: true }
        TabButton { text: "Poprawki · 12"; selected: true }
        TabButton { text: "Moje słowa · 3" }
        TabButton { text: "Wymowa Vedarev · 0" }
    }
    Row {
        spacing: 10
        TextButton { text: "Zmień"; width: 80 }
        TextButton { text: "Pobierz"; primary: true; width: 90 }
        MeterBar { value: 0; anchors.verticalCenter: parent.verticalCenter }
        MeterBar { value: 0.5; anchors.verticalCenter: parent.verticalCenter }
        MeterBar { value: 1; anchors.verticalCenter: parent.verticalCenter }
        MeterBar { value: 0.25; width: 48; anchors.verticalCenter: parent.verticalCenter }
    }
    Row {
        spacing: 12
        Dropdown { width: 170; options: ["Wszystkie tryby", "Surowy", "E-mail"]; current_index: 0 }
        Dropdown { width: 90; options: ["2", "4", "6"]; current_value: "4" }
        Dropdown { width: 170; options: ["a"]; current_value: "z listy…" }
        Dropdown { width: 120; options: ["Bardzo długa nazwa modelu językowego"]; current_index: 0 }
        Dropdown { width: 120; options: [] }
    }
    Row {
        spacing: 12
        TextField { width: 220; placeholder: "Szukaj w dyktowaniach" }
        TextField { width: 220; text: "Dokploy" }
        TextField { width: 220; text: "sk-tajny-klucz-123"; input_type: 1; min_width: 80 }
        Rectangle {
            width: 220; height: 34; radius: 8; color: Theme.card; border.color: Theme.card_border
            TextField { anchors.fill: parent; bare: true; placeholder: "Bez ramki (bare)" }
        }
    }
    Row {
        spacing: 12
        TextEditor { width: 300; height: 96; text: "Krótki tekst do przeczytania." }
        TextEditor { width: 300; height: 96; read_only: true; text: "Pierwszy wiersz wyniku testu.\nDrugi wiersz.\nTrzeci wiersz.\nCzwarty wiersz.\nPiąty wiersz, który już się nie mieści w polu i wymaga przewijania." }
    }
    Row {
        spacing: 24
        ToggleSwitch { width: 300; label: "Tryb offline: blokuj wszystko na zewnątrz" }
        ToggleSwitch { width: 300; label: "Mikrofon w gotowości (nie ucina pierwszych słów)"; on: true }
        ToggleSwitch { width: 200; label: "Nowe zaznaczenie przerywa i czyta od nowa, a ta etykieta się zawija" }
    }
    Row {
        spacing: 24
        Column {
            spacing: 4
            NavItem { width: 202; icon_name: "dash"; label: "Pulpit"; selected: true }
            NavItem { width: 202; icon_name: "history"; label: "Historia" }
            NavItem { width: 202; icon_name: "gear"; label: "Ustawienia" }
        }
        Column {
            spacing: 8
            SectionHeading { text: "Rozpoznawanie mowy" }
            MutedLabel { text: "Model działa na tym komputerze." }
            Divider { width: 300 }
            MutedLabel { text: "<b>zwykły tekst</b>, nie HTML" }
        }
    }
}
)QML";

// Both looks of the push button, with and without an icon, at their natural width and wider;
// beside them the ordinary button at its natural width.
const char* kActionButtons = R"QML(
Column {
    spacing: 12
    Row {
        spacing: 10
        ActionButton { objectName: "outlined"; text: "Ustaw w Trybach" }
        ActionButton { objectName: "outlined_icon"; text: "Sprawdź teraz"; icon: "refresh" }
        ActionButton { text: "Posłuchaj"; icon: "play"; width: 160 }
    }
    Row {
        spacing: 10
        ActionButton { objectName: "filled"; text: "Użyj"; primary: true }
        ActionButton { objectName: "filled_icon"; text: "Pobierz"; icon: "down"; primary: true }
        ActionButton { text: "Zaczynamy"; icon: "check"; primary: true; width: 160 }
    }
    Row {
        spacing: 10
        TextButton { text: "Zmień" }
        TextButton { text: "Zapisz klucz"; primary: true }
        TextButton { text: "Testuj" }
    }
})QML";

// Called once for each variant, so every pass gets a fresh list.
std::vector<Scene> scenes() {
    // Shared by all the dropdown scenes, which differ only in the item they act on and in height:
    // an open list needs room below its field, so the scrolling one gets 420 instead of 200.
    const char* dropdowns = R"QML(
Column {
    spacing: 12
    Dropdown { objectName: "short"; width: 90; options: ["2", "4", "6"]; current_value: "4" }
    Dropdown { objectName: "picked"; width: 180; options: ["Wszystkie tryby", "Surowy", "E-mail", "Notatka"]; current_index: 2 }
    Dropdown { objectName: "empty"; x: 200; y: -46; width: 120; options: [] }
    Dropdown { objectName: "long"; width: 200; options: ["Opcja 1", "Opcja 2", "Opcja 3", "Opcja 4", "Opcja 5", "Opcja 6", "Opcja 7", "Opcja 8", "Opcja 9", "Opcja 10", "Opcja 11", "Opcja 12"]; current_index: 1 }
})QML";
    // The values follow the member order of Scene. An empty pair of braces at the end leaves act
    // without a function, and main then grabs the scene as it stands.
    return {
        {"overview", 1180, 980, kOverview, {}},
        {"dropdown-hover", 420, 200, dropdowns,
         [](QQuickWindow& w, QQuickItem& r) { hover(w, r, "picked"); }},
        {"dropdown-open-short", 420, 200, dropdowns,
         [](QQuickWindow& w, QQuickItem& r) { click(w, r, "short"); }},
        {"dropdown-open-current", 420, 260, dropdowns,
         [](QQuickWindow& w, QQuickItem& r) {
             // The list has to be open before the pointer moves to one of its rows.
             click(w, r, "picked");
             // Hover the first row while the third is the current one.
             QQuickItem* d = named(&r, "picked");
             // The row is aimed at by position and not by name: 40 from the left edge and 4 + 4 +
             // 16 = 24 below the bottom of the closed field. A change to the spacing or row height
             // of the list has to be carried over here.
             QPoint p = d->mapToScene(QPointF(40, d->height() + 4 + 4 + 16)).toPoint();
             QTest::mouseMove(&w, p);
             QTest::qWait(30);
         }},
        {"dropdown-open-empty", 420, 200, dropdowns,
         [](QQuickWindow& w, QQuickItem& r) { click(w, r, "empty"); }},
        {"dropdown-open-scrolling", 420, 420, dropdowns,
         [](QQuickWindow& w, QQuickItem& r) { click(w, r, "long"); }},
        {"text-field-focused", 520, 120, R"QML(
Column {
    spacing: 12
    TextField { objectName: "empty"; width: 240; placeholder: "np. Dokploy" }
    TextField { objectName: "long"; width: 240; text: "" }
})QML",
         [](QQuickWindow& w, QQuickItem& r) {
             // The click gives the field the focus; without it the typed keys would not reach it.
             click(w, r, "long");
             // Typing, unlike setting the text in QML, leaves the caret after the last letter, so
             // the picture shows the end of a text wider than the field.
             type_text(w, "Bardzo długi tekst, który wychodzi poza pole");
             QTest::qWait(30);
         }},
        {"text-field-caret-home", 520, 80, R"QML(
TextField { objectName: "long"; width: 240 })QML",
         [](QQuickWindow& w, QQuickItem& r) {
             click(w, r, "long");
             type_text(w, "Bardzo długi tekst, który wychodzi poza pole");
             // Brings the caret back to the start after the overflow, so the picture shows the
             // field scrolled to the beginning of the text.
             QTest::keyClick(&w, Qt::Key_Home);
             QTest::qWait(30);
         }},
        {"text-field-bare-focused", 520, 80, R"QML(
Row {
    spacing: 12
    Rectangle {
        width: 220; height: 34; radius: 8; color: Theme.card; border.color: Theme.card_border
        TextField { objectName: "bare"; anchors.fill: parent; bare: true; placeholder: "Szukaj w dyktowaniach" }
    }
    TextField { objectName: "key"; width: 220; input_type: 1; min_width: 80; text: "sk-tajny-klucz" }
})QML",
         [](QQuickWindow& w, QQuickItem& r) { click(w, r, "bare"); }},
        {"text-editor-focused", 420, 160, R"QML(
TextEditor { objectName: "editor"; width: 320; height: 96 })QML",
         [](QQuickWindow& w, QQuickItem& r) {
             click(w, r, "editor");
             // Typed without line breaks, so every new line in the picture comes from wrapping at
             // the width of the editor.
             type_text(w,
                       "Tekst, który zawija się na końcu wiersza i rośnie w dół, "
                       "aż w końcu pojawia się pasek przewijania po prawej stronie pola.");
             QTest::qWait(30);
         }},
        {"toggle-clicked", 360, 80, R"QML(
ToggleSwitch { objectName: "toggle"; width: 300; label: "Uruchamiaj z Windows" })QML",
         [](QQuickWindow& w, QQuickItem& r) {
             // Clicks the track inside the switch, found by its own name, and not the centre of
             // the whole widget, which spans the label too.
             click(w, r, "toggle_switch_track");
             // Longer than the 30 ms used elsewhere, to give the change of position time to finish
             // before the grab.
             QTest::qWait(200);
         }},
        {"buttons-hover", 420, 140, R"QML(
Column {
    spacing: 10
    Row { spacing: 10; TextButton { objectName: "plain"; text: "Zmień"; width: 80 }
          TextButton { objectName: "primary"; text: "Pobierz"; primary: true; width: 90 } }
    NavItem { objectName: "nav"; width: 202; icon_name: "catalog"; label: "Katalog" }
})QML",
         [](QQuickWindow& w, QQuickItem& r) { hover(w, r, "nav"); }},
        {"primary-hover", 420, 80, R"QML(
Row { spacing: 10; TextButton { text: "Zmień"; width: 80 }
      TextButton { objectName: "primary"; text: "Pobierz"; primary: true; width: 90 } })QML",
         [](QQuickWindow& w, QQuickItem& r) { hover(w, r, "primary"); }},
        {"action-buttons", 560, 200, kActionButtons, {}},
        {"action-button-hover", 560, 200, kActionButtons,
         [](QQuickWindow& w, QQuickItem& r) { hover(w, r, "outlined_icon"); }},
        {"action-button-plain-hover", 560, 200, kActionButtons,
         [](QQuickWindow& w, QQuickItem& r) { hover(w, r, "outlined"); }},
        {"action-button-filled-hover", 560, 200, kActionButtons,
         [](QQuickWindow& w, QQuickItem& r) { hover(w, r, "filled_icon"); }},
        {"action-button-filled-plain-hover", 560, 200, kActionButtons,
         [](QQuickWindow& w, QQuickItem& r) { hover(w, r, "filled"); }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed.
    // Offscreen rendering needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is constructed because Qt removes the options it recognises
    // from argv and lowers argc, leaving the program's own arguments.
    if (argc < 2) {
        std::fprintf(stderr, "usage: widget_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    // The folder has to exist already: nothing here creates it, and saving into a missing one
    // fails for each scene.
    QDir out(QString::fromLocal8Bit(argv[1]));
    // The fonts are registered before a default family is named, so a family among them is found
    // without being installed on the system.
    qorv_ui::load_embedded_fonts();
    qorv_ui::install_text_accessibility();
    QGuiApplication::setFont(QFont("Inter"));
    // Counts problems without stopping, so one broken scene does not keep the others from being
    // rendered.
    int failures = 0;
    for (bool dark : {true, false}) {
        const char* variant = dark ? "dark" : "light";
        for (const Scene& scene : scenes()) {
            // A new engine for each scene keeps singletons, focus and pointer state from carrying
            // over. The locals are destroyed in reverse order: the root item goes first, then the
            // component, the window and last the engine they depend on.
            QQmlEngine engine;
            engine.addImportPath("qrc:/qt/qml");
            // Set before the component is created, so the first evaluation of the bindings already
            // sees the right variant.
            qorv_ui::theme(engine)->setProperty("dark", dark);
            QQuickWindow window;
            window.resize(scene.width, scene.height);
            QQmlComponent component(&engine);
            // Wraps the body in a full QML document. For the overview the root gets width: 1180;
            // height: 980, and the body sits in an item at (20, 20), which leaves a margin on the
            // background.
            QByteArray src =
                QByteArray("import QtQuick\nimport Qorv\nRectangle {\n color: Theme.background\n") +
                " width: " + QByteArray::number(scene.width) +
                "; height: " + QByteArray::number(scene.height) + "\n Item { x: 20; y: 20\n" +
                scene.body + "\n }\n}\n";
            // The source is compiled from memory; the address only serves as its base and as the
            // name in error messages, and no such file is needed.
            component.setData(src, QUrl("file:///gallery.qml"));
            std::unique_ptr<QObject> obj(component.create());
            auto* root = qobject_cast<QQuickItem*>(obj.get());
            // Null both when the QML does not compile or cannot be created and when its root is
            // not a visual item.
            if (!root) {
                std::fprintf(stderr, "%s: %s\n", scene.name, qPrintable(component.errorString()));
                ++failures;
                continue;
            }
            // Makes the item part of what the window draws. Ownership stays with obj.
            root->setParentItem(window.contentItem());
            window.show();
            // A window not exposed in time counts as a failure, yet the grab is still tried, so
            // there may be a picture to look at.
            if (!QTest::qWaitForWindowExposed(&window)) ++failures;
            QTest::qWait(20);
            // The test is needed because calling an empty std::function throws. It runs once the
            // window is shown, as positions and focus depend on that.
            if (scene.act) scene.act(window, *root);
            QTest::qWait(20);
            // Gives names such as overview-dark.png. A second run into the same folder overwrites
            // the pictures.
            QString file = out.filePath(QString("%1-%2.png").arg(scene.name, variant));
            // Saving also returns false for an empty image, so a failed grab is counted here too.
            if (!window.grabWindow().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                // Finished paths go to standard output and errors to standard error, so the list
                // of pictures can be read on its own.
                std::printf("%s\n", qPrintable(file));
            }
        }
    }
    // The number of failures is reduced to 1, apart from the 2 returned for a missing argument.
    return failures == 0 ? 0 : 1;
}
