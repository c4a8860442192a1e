// needs: qml ui
// The small shared widgets: geometry, colours in both variants, optional parts and clicks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>

#include "bridge/click_gesture.h"
#include "qml_util.h"
#include "test_util.h"

namespace {

using qmltest::border;
using qmltest::find_item;
using qmltest::Harness;
using qmltest::hex;
using qmltest::rgb;

// Eight digits, so the alpha is compared too; in six digits a see-through fill would look the same
// as solid black.
const char* kTransparent = "#00000000";

TEST(Icon, UnknownNamesDrawNothingButKeepTheirSize) {
    Harness h;
    QQuickItem* icon = h.create_item("Icon {}");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->objectName().toStdString(), "icon");
    EXPECT_EQ(icon->width(), 18);
    EXPECT_EQ(icon->height(), 18);
    // PathSvg is a plain QObject and no visual item, so it cannot be found through the item tree.
    // It is picked by class name among all descendants of the icon.
    QObject* path_svg = nullptr;
    // Shape -> ShapePath -> PathSvg
    for (QObject* o : icon->findChildren<QObject*>())
        if (QString(o->metaObject()->className()).contains("PathSvg")) path_svg = o;
    ASSERT_NE(path_svg, nullptr);
    struct Row {
        const char* name;
        bool draws;
    };
    // Names are case-sensitive. One icon goes through all the rows, so an unknown name that
    // follows a known one must also clear the path already drawn.
    for (Row row : {Row{"play", true}, Row{"Play", false}, Row{"", false}, Row{"pause", true},
                    Row{"x", true}, Row{"nope", false}}) {
        SCOPED_TRACE(row.name);
        icon->setProperty("name", row.name);
        EXPECT_EQ(!path_svg->property("path").toString().isEmpty(), row.draws);
        EXPECT_EQ(icon->width(), 18);
        EXPECT_EQ(icon->height(), 18);
    }
    // The path is scaled, not the element: at 18 px the chevron's 6,9 lands on 4.5,6.75.
    icon->setProperty("name", "chev");
    EXPECT_EQ(path_svg->property("path").toString().toStdString(),
              "M 4.5,6.75 L 9,11.25 L 13.5,6.75");
    // Twice the size doubles the factor from 18/24 to 36/24: 6,9 now lands on 9,13.5.
    icon->setWidth(36);
    icon->setHeight(36);
    EXPECT_EQ(path_svg->property("path").toString().toStdString(), "M 9,13.5 L 18,22.5 L 27,13.5");
    QObject* shape_path = path_svg->parent();
    // Still 1.5 after the icon grew to 36, which is the reason for scaling the path: scaling the
    // element would thicken the line as well.
    EXPECT_DOUBLE_EQ(shape_path->property("strokeWidth").toDouble(), 1.5);
    EXPECT_EQ(hex(shape_path, "fillColor"), kTransparent);
}

// A fresh Harness is dark, so the first colour is the dark one. After the switch the icon with its
// own colour must keep it, while the plain one follows.
TEST(Icon, DefaultColourFollowsTheThemeAndASetColourDoesNot) {
    Harness h;
    QQuickItem* row = h.create_item(
        "Row { Icon { objectName: 'plain'; name: 'gear' } Icon { objectName: 'set'; name: 'gear'; "
        "colour: '#112233' } }");
    ASSERT_NE(row, nullptr);
    QObject* plain = find_item(row, "plain");
    QObject* set = find_item(row, "set");
    EXPECT_EQ(rgb(plain, "colour"), "#a3a9a1");
    h.set_dark(false);
    EXPECT_EQ(rgb(plain, "colour"), "#4f564d");
    EXPECT_EQ(rgb(set, "colour"), "#112233");
}

TEST(Badge, WidthFollowsTextDotAndTone) {
    Harness h;
    QQuickItem* badge = h.create_item("Badge {}");
    ASSERT_NE(badge, nullptr);
    // An empty badge is just its two paddings, 9 + 9.
    EXPECT_EQ(badge->width(), 18);
    EXPECT_EQ(badge->height(), 22);
    EXPECT_EQ(qmltest::find(badge, "badge_mark"), nullptr);
    badge->setProperty("dot", true);
    h.settle();
    // The mark adds its 7 and a gap of 6: 9 + 7 + 6 + 9 = 31.
    EXPECT_EQ(badge->width(), 31);
    QQuickItem* mark = find_item(badge, "badge_mark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(qmltest::scene_rect(mark), QRectF(9, 0, 7, 22));
    badge->setProperty("dot", false);
    h.settle();
    EXPECT_EQ(qmltest::find(badge, "badge_mark"), nullptr) << "the mark is gone, not hidden";

    badge->setProperty("text", "Aktywny");
    QQuickItem* label = find_item(badge, "badge_label");
    ASSERT_NE(label, nullptr);
    // The label's width is fractional as a rule, and the badge rounds it up to keep whole pixels,
    // so the expected widths have to do the same.
    const double w = std::ceil(label->implicitWidth());
    EXPECT_EQ(badge->width(), 9 + w + 9);
    EXPECT_EQ(label->x(), 9);
    badge->setProperty("dot", true);
    h.settle();
    EXPECT_EQ(badge->width(), 9 + 7 + 6 + w + 9);
    EXPECT_EQ(label->x(), 22);
    // Weight 600 of tone 4 widens the label.
    badge->setProperty("tone", 4);
    EXPECT_GT(badge->width(), 9 + 7 + 6 + w + 9);
    badge->setProperty("tone", 1);
    // w was measured at weight 400, so the old width comes back only if the label has dropped the
    // heavier weight again.
    EXPECT_EQ(badge->width(), 9 + 7 + 6 + w + 9);
}

TEST(Badge, ToneColoursInBothVariants) {
    struct Row {
        int tone;
        const char* fill_dark;
        const char* fill_light;
        const char* text_dark;
        const char* text_light;
        const char* dot_dark;
        const char* dot_light;
        int weight;
    };
    // Tones 0, -1 and 6 share one set of colours, the fallback for a number without a look of its
    // own. Only tones 1 and 3 have their own dot colour, and only tone 4 has a heavier label.
    const Row rows[] = {
        {1, "#1a2410", "#eef7d6", "#c9f25a", "#3f5c06", "#b4e925", "#b4e925", 400},
        {2, "#1d1a2a", "#efebff", "#c4b8ff", "#5a45c8", "#8f968d", "#5f665d", 400},
        {3, "#2a1f12", "#fff1df", "#ffc27a", "#9a5a0c", "#ffc27a", "#9a5a0c", 400},
        {4, "#b4e925", "#b4e925", "#0b0c0b", "#0b0c0b", "#8f968d", "#5f665d", 600},
        {5, "#171a17", "#f0f1ed", "#ff8a80", "#c0392b", "#8f968d", "#5f665d", 400},
        {0, "#171a17", "#f0f1ed", "#a3a9a1", "#5f665d", "#8f968d", "#5f665d", 400},
        {-1, "#171a17", "#f0f1ed", "#a3a9a1", "#5f665d", "#8f968d", "#5f665d", 400},
        {6, "#171a17", "#f0f1ed", "#a3a9a1", "#5f665d", "#8f968d", "#5f665d", 400},
    };
    Harness h;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tone);
        QQuickItem* badge =
            h.create_item("Badge { text: 'x'; dot: true; tone: " + std::to_string(row.tone) + " }");
        ASSERT_NE(badge, nullptr);
        QQuickItem* label = find_item(badge, "badge_label");
        QQuickItem* mark = find_item(badge, "badge_mark");
        ASSERT_TRUE(label && mark);
        // The coloured dot has no name to search for; it is taken as the first child of the mark.
        QObject* dot = mark->childItems().value(0);
        for (bool dark : {true, false}) {
            h.set_dark(dark);
            EXPECT_EQ(rgb(badge, "color"), dark ? row.fill_dark : row.fill_light);
            EXPECT_EQ(rgb(label, "color"), dark ? row.text_dark : row.text_light);
            EXPECT_EQ(rgb(dot, "color"), dark ? row.dot_dark : row.dot_light);
        }
        // The harness is shared by the rows, so it goes back to dark before the next badge is
        // made.
        h.set_dark(true);
        EXPECT_EQ(label->property("font").value<QFont>().weight(), row.weight);
    }
}

// The note has to be created and removed with its text, not merely hidden, so that a header
// without one is exactly as tall as its title.
TEST(PageHeader, NoteExistsOnlyWhileNotEmpty) {
    Harness h;
    QQuickItem* header = h.create_item("PageHeader { width: 300; title: 'Modele' }");
    ASSERT_NE(header, nullptr);
    QQuickItem* title = find_item(header, "page_header_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("font").value<QFont>().family().toStdString(), "Space Grotesk");
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 28);
    // Kept as the base for the later sums, since the real line height depends on the font and is
    // more than its 28 pixels.
    const double title_h = title->height();
    EXPECT_GT(title_h, 28);
    EXPECT_EQ(qmltest::find(header, "page_header_note"), nullptr);
    EXPECT_EQ(header->implicitHeight(), title_h);

    header->setProperty("note", " ");
    h.settle();
    QQuickItem* note = find_item(header, "page_header_note");
    ASSERT_NE(note, nullptr) << "a single space is a note";
    const double one_line = note->height();
    // The gap of 4 comes with the note; without one it must not be left behind.
    EXPECT_EQ(header->implicitHeight(), title_h + 4 + one_line);
    EXPECT_EQ(qmltest::scene_rect(note).y(), title_h + 4);

    // Eight repeats are too long for 300 pixels and must wrap onto more than two lines, so the
    // height follows the wrapped text.
    header->setProperty("note", QString("Lista aktualizuje się sama. ").repeated(8));
    h.settle();
    const double wrapped = note->height();
    EXPECT_GT(wrapped, 2 * one_line);
    header->setWidth(150);
    h.settle();
    EXPECT_GT(note->height(), wrapped) << "a narrower header is taller";
    EXPECT_EQ(title->height(), title_h) << "the title stays one line";

    EXPECT_EQ(rgb(title, "color"), "#f1f3ee");
    EXPECT_EQ(rgb(note, "color"), "#8f968d");
    h.set_dark(false);
    EXPECT_EQ(rgb(title, "color"), "#0b0c0b");
    EXPECT_EQ(rgb(note, "color"), "#5f665d");

    header->setProperty("note", "");
    h.settle();
    EXPECT_EQ(qmltest::find(header, "page_header_note"), nullptr);
    // The height returns to the bare title, which shows that the gap went together with the note.
    EXPECT_EQ(header->implicitHeight(), title_h);
}

// Each widget is looked at through its root item, which also has to carry its default objectName,
// because other lookups find the widgets by it.
TEST(SmallWidgets, ColoursFollowTheVariant) {
    struct Row {
        const char* qml;
        const char* object_name;
        const char* property;
        const char* dark;
        const char* light;
    };
    const Row rows[] = {
        {"MutedLabel { text: 'a' }", "muted_label", "color", "#8f968d", "#5f665d"},
        {"SectionHeading { text: 'a' }", "section_heading", "color", "#eef0ea", "#141613"},
        {"Divider { width: 10 }", "divider", "color", "#1f231f", "#eef0eb"},
        {"TextButton { text: 'Zmień' }", "text_button", "color", "#181b18", "#f0f1ed"},
        {"TextButton { text: 'Pobierz'; primary: true }", "text_button", "color", "#b4e925",
         "#b4e925"},
        {"ChoiceChip { text: 'Esc' }", "choice_chip", "color", "#1a1d1a", "#f0f1ed"},
        {"ChoiceChip { text: 'Esc'; selected: true }", "choice_chip", "color", "#1a2410",
         "#eef7d6"},
        {"MeterBar {}", "meter_bar", "color", "#1f231f", "#eef0eb"},
    };
    Harness h;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.qml);
        QQuickItem* item = h.create_item(row.qml);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->objectName().toStdString(), row.object_name);
        for (bool dark : {true, false}) {
            h.set_dark(dark);
            EXPECT_EQ(rgb(item, row.property), dark ? row.dark : row.light);
        }
        // The next widget is created in the same harness and has to start from dark.
        h.set_dark(true);
    }
}

TEST(SmallWidgets, TextSizesAndPlainText) {
    Harness h;
    QQuickItem* col = h.create_item(
        "Column { MutedLabel { objectName: 'm'; text: '<b>x</b>' } SectionHeading { objectName: "
        "'s'; text: 'y' } }");
    ASSERT_NE(col, nullptr);
    QQuickItem* muted = find_item(col, "m");
    QQuickItem* heading = find_item(col, "s");
    EXPECT_EQ(muted->property("font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(heading->property("font").value<QFont>().pixelSize(), 14);
    EXPECT_EQ(heading->property("font").value<QFont>().weight(), 600);
    // Plain text means the <b> in the label is shown as typed and never read as markup.
    EXPECT_EQ(muted->property("textFormat").toInt(), 0) << "Text.PlainText";
}

TEST(TextButton, ClickAndLooks) {
    Harness h;
    QQuickItem* row = h.create_item(R"(
Row {
    property int clicks: 0
    TextButton { objectName: 'plain'; text: 'Zmień'; width: 80; onClicked: parent.clicks++ }
    TextButton { objectName: 'primary'; text: 'Pobierz'; width: 90; primary: true }
})");
    ASSERT_NE(row, nullptr);
    // The window has to be shown before the mouse is used, since clicks and hovering are sent to
    // it as real events.
    h.show();
    QQuickItem* plain = find_item(row, "plain");
    QQuickItem* primary = find_item(row, "primary");
    EXPECT_EQ(plain->height(), 32);
    EXPECT_EQ(border(plain), "#2a2f2a");
    h.click(plain);
    EXPECT_EQ(row->property("clicks").toInt(), 1);
    // A hovered button lightens its fill in the dark theme; the pointer stays where it is, so
    // later colour checks see the hovered look.
    h.hover(plain);
    EXPECT_EQ(rgb(plain, "color"), "#222622");
    h.click(primary);  // no handler: nothing happens, nothing fails
    h.hover(primary);
    EXPECT_EQ(rgb(primary, "color"), "#c6f63e");
    QQuickItem* label = find_item(primary, "text_button_label");
    // The filled button is the same green in both themes, so its dark label must not follow the
    // theme.
    for (bool dark : {true, false}) {
        h.set_dark(dark);
        EXPECT_EQ(rgb(label, "color"), "#0b0c0b");
    }
    // The loop ended in light and the pointer is still on the button, so this is the light theme's
    // hovered fill.
    EXPECT_EQ(rgb(primary, "color"), "#a3d61b");
}

TEST(TextButton, NaturalWidthIsTheLabelPlus24) {
    Harness h;
    QQuickItem* row = h.create_item(R"(
Row {
    TextButton { objectName: 'natural'; text: 'Zmień nazwę' }
    TextButton { objectName: 'set'; text: 'Zmień nazwę'; width: 140 }
})");
    ASSERT_NE(row, nullptr);
    h.show();
    QQuickItem* natural = find_item(row, "natural");
    QQuickItem* label = find_item(natural, "text_button_label");
    // 12 pixels of padding on either side of the label, whose width is rounded up first.
    EXPECT_EQ(natural->width(), std::ceil(label->implicitWidth()) + 24);
    // Guards the line above: with a label of whole width, rounding up could be dropped from the
    // widget unnoticed.
    EXPECT_NE(std::ceil(label->implicitWidth()), label->implicitWidth()) << "a fractional label";
    EXPECT_EQ(find_item(row, "set")->width(), 140) << "the place's width wins";
}

// The part of `button` whose objectName is `name`, found among its descendants only.
QQuickItem* part(QQuickItem* button, const char* name) {
    // find_item can also match the item it starts from, so the search begins at each child and the
    // button itself is never returned.
    for (QQuickItem* child : button->childItems())
        if (QQuickItem* found = find_item(child, name)) return found;
    return nullptr;
}

// The click area has no name, so it is known by having a cursorShape property. Only direct
// children are looked at, and null comes back when none has one.
QQuickItem* touch_area(QQuickItem* button) {
    for (QQuickItem* child : button->childItems())
        if (child->property("cursorShape").isValid()) return child;
    return nullptr;
}

TEST(ActionButton, ContentGeometryWithAndWithoutIcon) {
    struct Row {
        const char* name;
        const char* props;
        double width;           // 0: the content's width
        int extra;              // content width minus the label's
        const char* icon_part;  // null: no icon part
    };
    // 24 is the padding, 12 on either side. An icon adds 14 and a gap of 6, which makes 44. The
    // last two rows ask for less than the content needs and so force the label to be cut.
    const Row rows[] = {
        {"label only", "text: 'Ustaw w Trybach'", 0, 24, nullptr},
        {"with an icon", "text: 'Sprawdź teraz'; icon: 'refresh'", 0, 44, "action_button_icon"},
        {"named icon part", "text: 'Posłuchaj'; icon: 'play'; icon_part: 'catalog_listen_icon'", 0,
         44, "catalog_listen_icon"},
        {"wider body centres the content", "text: 'Pobierz'; icon: 'down'; width: 200", 200, 44,
         "action_button_icon"},
        {"narrower body starts at its left edge", "text: 'Zapisz klucz'; width: 30", 30, 24,
         nullptr},
        {"narrower body cuts the label inside it", "text: 'Posłuchaj'; icon: 'play'; width: 70", 70,
         44, "action_button_icon"},
    };
    Harness h;
    h.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* b = h.create_item(std::string("ActionButton { ") + row.props + " }");
        ASSERT_NE(b, nullptr);
        h.settle();
        QQuickItem* label = part(b, "action_button_label");
        ASSERT_NE(label, nullptr);
        const double label_width = std::ceil(label->implicitWidth());
        const double content = label_width + row.extra;
        EXPECT_EQ(b->width(), row.width > 0 ? row.width : content);
        EXPECT_EQ(b->height(), 32);
        EXPECT_EQ(b->property("radius").toDouble(), 9);
        EXPECT_EQ(qmltest::border_width(b), 1);
        // Spare width is split evenly. When the body is too narrow the difference is negative, and
        // the content then starts at the left edge instead of sliding out of it.
        const double left = std::max(0.0, (b->width() - content) / 2);
        const QRectF body = qmltest::scene_rect(b);
        const QRectF text = qmltest::scene_rect(label);
        // Less than the content's width: the label keeps the paddings and is cut with "…".
        const bool cut = b->width() < content;
        // A cut label gets what padding and icon leave over: 30 - 24 = 6 for the first narrow row
        // and 70 - 44 = 26 for the second.
        EXPECT_EQ(text.width(), cut ? b->width() - row.extra : label_width);
        EXPECT_EQ(label->property("truncated").toBool(), cut);
        EXPECT_LE(text.right(), body.right() - 12);
        EXPECT_EQ(text.height(), 32);
        EXPECT_EQ(text.y() - body.y(), 0);
        // The label starts after the left padding, and after another 20 when the icon of 14 and
        // its gap of 6 stand before it.
        EXPECT_EQ(text.x() - body.x(), left + 12 + (row.icon_part ? 20 : 0));
        EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 12);
        EXPECT_EQ(label->property("font").value<QFont>().weight(), 500);
        EXPECT_EQ(label->property("textFormat").toInt(), 0) << "Text.PlainText";
        // Both names are counted together, so a button given its own icon_part name must not also
        // keep a part under the default name.
        const int icon_parts =
            qmltest::count(b, "action_button_icon") + qmltest::count(b, "catalog_listen_icon");
        EXPECT_EQ(icon_parts, row.icon_part ? 1 : 0);
        if (!row.icon_part) continue;
        QQuickItem* cell = part(b, row.icon_part);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(qmltest::scene_rect(cell), QRectF(body.x() + left + 12, body.y(), 14, 32));
        QQuickItem* icon = find_item(cell, "icon");
        ASSERT_NE(icon, nullptr);
        // The cell is as tall as the body, 32, and the icon of 14 is centred in it: (32 - 14) / 2
        // = 9.
        EXPECT_EQ(qmltest::scene_rect(icon), QRectF(body.x() + left + 12, body.y() + 9, 14, 14));
        EXPECT_DOUBLE_EQ(icon->property("stroke_width").toDouble(), 1.8);
        EXPECT_EQ(icon->property("name"), b->property("icon"));
    }
}

// Setting icon_part alone must create nothing; only a non-empty icon name does. The width has to
// follow in both directions.
TEST(ActionButton, IconPartExistsOnlyWhileTheNameIsSet) {
    Harness h;
    QQuickItem* b =
        h.create_item("ActionButton { text: 'Posłuchaj'; icon_part: 'catalog_listen_icon' }");
    ASSERT_NE(b, nullptr);
    h.show();
    const double plain = b->width();
    EXPECT_EQ(part(b, "catalog_listen_icon"), nullptr);
    b->setProperty("icon", "play");
    h.settle();
    EXPECT_NE(part(b, "catalog_listen_icon"), nullptr);
    // The icon and its gap, 14 + 6.
    EXPECT_EQ(b->width(), plain + 20);
    b->setProperty("icon", "stop");
    h.settle();
    QQuickItem* icon = find_item(part(b, "catalog_listen_icon"), "icon");
    EXPECT_EQ(icon->property("name").toString().toStdString(), "stop");
    b->setProperty("icon", "");
    h.settle();
    EXPECT_EQ(part(b, "catalog_listen_icon"), nullptr);
    // Back to the first width, so neither the icon's room nor its gap remains once the name is
    // cleared.
    EXPECT_EQ(b->width(), plain);
}

// With icon_only the label shrinks to nothing but stays in the tree, because its text is the only
// name the button has for assistive technology.
TEST(ActionButton, IconOnlyShowsTheIconCentredAndKeepsTheName) {
    struct Row {
        const char* name;
        const char* props;
        double width;  // 0: its own
        bool hidden;   // the label takes no width
    };
    // The last row asks for icon_only without an icon. Hiding the label would leave an empty
    // button there, so it is expected to stay.
    const Row rows[] = {
        {"own width", "icon: 'play'", 0, true},
        {"wider body centres the icon", "icon: 'play'; width: 60", 60, true},
        {"without an icon the label stays", "", 0, false},
    };
    Harness h;
    h.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* b = h.create_item(std::string("ActionButton { text: 'Posłuchaj'; "
                                                  "icon_only: true; ") +
                                      row.props + " }");
        ASSERT_NE(b, nullptr);
        h.settle();
        QQuickItem* label = part(b, "action_button_label");
        ASSERT_NE(label, nullptr);
        const double label_width = std::ceil(label->implicitWidth());
        // A set width wins. Otherwise an icon alone takes 12 + 14 + 12 = 38, and a visible label
        // takes its own width plus 24.
        EXPECT_EQ(b->width(), row.width > 0 ? row.width : row.hidden ? 38 : label_width + 24);
        EXPECT_EQ(label->width(), row.hidden ? 0 : label_width);
        // Text paints outside an item of zero width unless it is clipped, so clipping is what
        // really hides the label.
        EXPECT_EQ(label->property("clip").toBool(), row.hidden);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Posłuchaj");
        if (!row.hidden) continue;
        const QRectF body = qmltest::scene_rect(b);
        const QRectF cell = qmltest::scene_rect(part(b, "action_button_icon"));
        EXPECT_EQ(cell.width(), 14);
        // Centres are compared, so the icon has to sit in the middle both at its own 38 and in the
        // wider body of 60.
        EXPECT_EQ(cell.center().x(), body.center().x());
    }
}

TEST(ActionButton, LooksInBothThemesAndHover) {
    struct Row {
        const char* name;
        bool primary;
        bool dark;
        bool hovered;
        const char* fill;
        const char* border;
        const char* label;
    };
    // Hovering changes the fill only; the border stays as it was, even on the filled button. That
    // button is lighter under the pointer in the dark theme and darker in the light one.
    const Row rows[] = {
        {"outlined dark", false, true, false, "#181b18", "#2a2f2a", "#dfe3dc"},
        {"outlined dark hovered", false, true, true, "#222622", "#2a2f2a", "#dfe3dc"},
        {"outlined light", false, false, false, "#f0f1ed", "#dfe2db", "#2a2e29"},
        {"outlined light hovered", false, false, true, "#e3e6de", "#dfe2db", "#2a2e29"},
        {"filled dark", true, true, false, "#b4e925", "#b4e925", "#0b0c0b"},
        {"filled dark hovered", true, true, true, "#c6f63e", "#b4e925", "#0b0c0b"},
        {"filled light", true, false, false, "#b4e925", "#b4e925", "#0b0c0b"},
        {"filled light hovered", true, false, true, "#a3d61b", "#b4e925", "#0b0c0b"},
    };
    Harness h;
    QQuickItem* b = h.create_item("ActionButton { x: 20; y: 20; text: 'Pobierz'; icon: 'down' }");
    ASSERT_NE(b, nullptr);
    h.show();
    QQuickItem* label = part(b, "action_button_label");
    QQuickItem* icon = find_item(part(b, "action_button_icon"), "icon");
    ASSERT_TRUE(label && icon);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        b->setProperty("primary", row.primary);
        h.set_dark(row.dark);
        // One button goes through all rows, so an unhovered row must move the pointer away again;
        // the point used is far outside the button.
        if (row.hovered)
            h.hover(b);
        else
            h.hover_at(QPoint(700, 500));
        // Checked before the colours, so that a pointer that missed the button is not mistaken for
        // a wrong fill.
        EXPECT_EQ(b->property("hovered").toBool(), row.hovered);
        EXPECT_EQ(rgb(b, "color"), row.fill);
        EXPECT_EQ(border(b), row.border);
        EXPECT_EQ(rgb(label, "color"), row.label);
        // The icon has to take the label's colour, or it would stay light on the filled button.
        EXPECT_EQ(rgb(icon, "colour"), row.label);
    }
}

TEST(ActionButton, ClickCursorAndAccessibleLabel) {
    Harness h;
    QQuickItem* row = h.create_item(R"(
Row {
    property int clicks: 0
    ActionButton { objectName: 'with'; text: 'Użyj'; icon: 'check'; onClicked: parent.clicks++ }
    ActionButton { objectName: 'without'; text: 'Usuń' }
})");
    ASSERT_NE(row, nullptr);
    h.show();
    QQuickItem* with = find_item(row, "with");
    h.click(with);
    // With a radius of 9 the point 2,2 lies outside the rounded edge but inside the rectangle, and
    // must still count.
    h.click_at(with, QPointF(2, 2));  // the whole body, corners included
    EXPECT_EQ(row->property("clicks").toInt(), 2);
    h.click(find_item(row, "without"));  // no handler: nothing happens, nothing fails
    for (QQuickItem* b : {with, find_item(row, "without")}) {
        QQuickItem* touch = touch_area(b);
        ASSERT_NE(touch, nullptr);
        EXPECT_EQ(touch->property("cursorShape").toInt(), int(Qt::PointingHandCursor));
        // The hand cursor and the clicks cover the same rectangle as the visible body, with no
        // dead rim.
        EXPECT_EQ(qmltest::scene_rect(touch), qmltest::scene_rect(b));
    }
    QQuickItem* label = part(with, "action_button_label");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Użyj");
    with->setProperty("text", "Używany");
    // The same accessible interface is asked again, so it has to read the current text and not the
    // one it was created with.
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Używany");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(with), nullptr) << "the body has no role";
}

// A press continues the gesture of the one before when it comes with the same button within
// the double-click time and distance of it, and the chain goes on past a double click.
TEST(ClickGesture, WhichPressesContinueAGesture) {
    // follows is the expected answer for this press given the ones before it in its row; time is
    // in milliseconds.
    struct Press {
        quint64 time;
        QPointF at;
        int button;
        bool follows;
    };
    const QPointF a(100, 100);
    struct Row {
        const char* name;
        std::vector<Press> presses;
    };
    const int left = Qt::LeftButton, right = Qt::RightButton;
    // Time is measured from the previous press, not from the first: the triple's last press comes
    // 400 after the first but 200 after the second, so it still follows. A gap of 399 continues
    // the chain and 400 does not. Distance counts per axis: 5,-5 is about 7 away in a straight
    // line and still follows, while 6,0 does not.
    for (const Row& row : std::vector<Row>{
             {"one", {{1000, a, left, false}}},
             {"double", {{1000, a, left, false}, {1200, a, left, true}}},
             {"triple", {{1000, a, left, false}, {1200, a, left, true}, {1400, a, left, true}}},
             {"too late", {{1000, a, left, false}, {1400, a, left, false}}},
             {"just in time", {{1000, a, left, false}, {1399, a, left, true}}},
             {"a pause, then anew",
              {{1000, a, left, false},
               {1200, a, left, true},
               {1700, a, left, false},
               {1800, a, left, true}}},
             {"moved away", {{1000, a, left, false}, {1100, a + QPointF(6, 0), left, false}}},
             {"moved a little", {{1000, a, left, false}, {1100, a + QPointF(5, -5), left, true}}},
             {"another button", {{1000, a, left, false}, {1100, a, right, false}}},
             {"a clock that went back", {{1000, a, left, false}, {900, a, left, false}}}}) {
        SCOPED_TRACE(row.name);
        // A chain remembers its last press, so each row needs a new one.
        PressChain chain;
        for (const Press& p : row.presses)
            EXPECT_EQ(chain.press(p.time, p.at, p.button, 400, 5), p.follows) << p.time;
    }
}

// Real presses on the buttons, a touch area and a switch, at the times given: only the first click
// of a double or triple click acts, on whichever control it lands; clicks apart act each.
TEST(ClickGesture, ADoubleClickIsOneClickOnEveryButton) {
    Harness h;
    QQuickItem* row = h.create_item(R"(
Row {
    property int text_clicks: 0
    property int action_clicks: 0
    property int area_clicks: 0
    property int flips: 0
    TextButton { objectName: 'text'; text: 'Usuń'; onClicked: parent.text_clicks++ }
    ActionButton { objectName: 'action'; text: 'Pobierz'; onClicked: parent.action_clicks++ }
    Rectangle {
        objectName: 'area'; width: 60; height: 32
        ClickArea { anchors.fill: parent; onActivated: parent.parent.area_clicks++ }
    }
    ToggleSwitch { width: 60; onToggled: parent.flips++ }
})");
    ASSERT_NE(row, nullptr);
    h.show();
    // Taken from the running system and not fixed, because the real controls are judged by that
    // setting.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Click {
        const char* target;
        int gap;  // ms from the previous release to this press (0: the previous was far back)
    };
    struct Row {
        const char* name;
        std::vector<Click> clicks;
        // The four expected counts, in the order of the counters reset below; a control that was
        // not clicked must stay at 0.
        int text, action, area, flips;  // clicks each one took
    };
    // With an interval of 400 these would be 100 and 450: well inside a double click, and safely
    // past one.
    const int quick = interval / 4, slow = interval + 50;
    for (const Row& r : std::vector<Row>{
             {"one", {{"text", 0}}, 1, 0, 0, 0},
             {"double", {{"text", 0}, {"text", quick}}, 1, 0, 0, 0},
             {"triple", {{"action", 0}, {"action", quick}, {"action", quick}}, 0, 1, 0, 0},
             {"two apart", {{"area", 0}, {"area", slow}}, 0, 0, 2, 0},
             {"double, a pause, double",
              {{"text", 0}, {"text", quick}, {"text", slow}, {"text", quick}},
              2,
              0,
              0,
              0},
             {"a switch, double",
              {{"toggle_switch_track", 0}, {"toggle_switch_track", quick}},
              0,
              0,
              0,
              1},
             {"one on each", {{"text", 0}, {"action", quick}, {"area", quick}}, 1, 1, 1, 0}}) {
        SCOPED_TRACE(r.name);
        // All rows share the same controls, so the counters start from 0 for each.
        for (const char* p : {"text_clicks", "action_clicks", "area_clicks", "flips"})
            row->setProperty(p, 0);
        QPoint at;
        for (const Click& c : r.clicks) {
            QQuickItem* target = find_item(row, c.target);
            at = qmltest::centre(target);
            // QTest puts its clock past any double-click time after each release.
            if (c.gap > 0) QTest::lastMouseTimestamp += c.gap - QTest::mouseDoubleClickInterval;
            QTest::mouseClick(&h.window(), Qt::LeftButton, {}, at);
            // Lets the click reach its handler before the next one is sent, so the counters
            // reflect the clicks in order.
            h.settle();
        }
        EXPECT_EQ(row->property("text_clicks").toInt(), r.text);
        EXPECT_EQ(row->property("action_clicks").toInt(), r.action);
        EXPECT_EQ(row->property("area_clicks").toInt(), r.area);
        EXPECT_EQ(row->property("flips").toInt(), r.flips);
    }
    // A double click in one event, as the system reports it.
    row->setProperty("text_clicks", 0);
    QTest::mouseDClick(&h.window(), Qt::LeftButton, {}, qmltest::centre(find_item(row, "text")));
    h.settle();
    EXPECT_EQ(row->property("text_clicks").toInt(), 1);
}

// A button whose click puts another in its place: the second click of the double click lands on
// the new one and does nothing there; a click after the double-click time does.
TEST(ClickGesture, TheSecondClickDoesNothingOnTheButtonThatCame) {
    Harness h;
    // The button's parent is its Loader and that one's parent is the Item, hence parent.parent for
    // the counters. Setting swapped unloads the first button and loads the second into the same
    // place.
    QQuickItem* swap = h.create_item(R"(
Item {
    width: 100; height: 32
    property bool swapped: false
    property int first_clicks: 0
    property int second_clicks: 0
    Loader {
        active: !parent.swapped
        sourceComponent: TextButton {
            objectName: 'first'; width: 100; text: 'Usuń'
            onClicked: { parent.parent.first_clicks++; parent.parent.swapped = true }
        }
    }
    Loader {
        active: parent.swapped
        sourceComponent: TextButton {
            objectName: 'second'; width: 100; text: 'Pobierz'
            onClicked: parent.parent.second_clicks++
        }
    }
})");
    ASSERT_NE(swap, nullptr);
    h.show();
    // Read before the click, since the first button is gone afterwards and the later clicks need
    // the same point.
    const QPoint at = qmltest::centre(find_item(swap, "first"));
    QTest::mouseClick(&h.window(), Qt::LeftButton, {}, at);
    h.settle();
    ASSERT_NE(find_item(swap, "second"), nullptr);
    // Without this the second click could miss the new button altogether, and its count of 0 would
    // prove nothing.
    ASSERT_TRUE(qmltest::scene_rect(find_item(swap, "second")).contains(at));
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // Half the double-click time after the last release, by the same clock correction as for the
    // row of controls.
    QTest::lastMouseTimestamp += interval / 2 - QTest::mouseDoubleClickInterval;
    QTest::mouseClick(&h.window(), Qt::LeftButton, {}, at);
    h.settle();
    EXPECT_EQ(swap->property("first_clicks").toInt(), 1);
    EXPECT_EQ(swap->property("second_clicks").toInt(), 0);
    QTest::mouseClick(&h.window(), Qt::LeftButton, {}, at);  // QTest's clock: a later click
    h.settle();
    // Only the click that came too early was dropped; the new button has not been left dead.
    EXPECT_EQ(swap->property("second_clicks").toInt(), 1);
}

TEST(MeterBar, FillIsValueTimesWidth) {
    struct Row {
        double value;
        double width;
        double fill;
    };
    Harness h;
    // The values and widths multiply without a remainder, such as 0.25 * 48 = 12, so the fill can
    // be compared exactly. Both ends of the range are there: nothing at 0 and the whole bar at 1.
    for (Row row : {Row{0, 90, 0}, Row{1, 90, 90}, Row{0.5, 90, 45}, Row{0.25, 48, 12}}) {
        SCOPED_TRACE(row.value);
        // For 90 no width is written at all, so these rows also fix the bar's default width.
        std::string w = row.width == 90 ? "" : "; width: " + std::to_string(int(row.width));
        QQuickItem* bar =
            h.create_item("MeterBar { value: " + std::to_string(row.value) + w + " }");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->width(), row.width);
        QQuickItem* fill = find_item(bar, "meter_bar_fill");
        EXPECT_DOUBLE_EQ(fill->width(), row.fill);
        EXPECT_EQ(rgb(fill, "color"), "#b4e925");
        EXPECT_EQ(bar->property("radius").toDouble(), 3);
    }
}

TEST(ChoiceChip, SizeFollowsTheMonoLabel) {
    Harness h;
    QQuickItem* chip = h.create_item("ChoiceChip { text: 'Ctrl+Shift+Space' }");
    ASSERT_NE(chip, nullptr);
    QQuickItem* label = find_item(chip, "choice_chip_label");
    EXPECT_EQ(label->property("font").value<QFont>().family().toStdString(), "JetBrains Mono");
    // 7 pixels of padding on either side, and the label's width rounded up.
    EXPECT_EQ(chip->width(), std::ceil(label->implicitWidth()) + 14);
    EXPECT_EQ(chip->height(), 22);
    EXPECT_EQ(label->x(), 7);
    EXPECT_EQ(border(chip), "#2a2f2a");
    h.set_dark(false);
    EXPECT_EQ(border(chip), "#dfe2db");
    chip->setProperty("selected", true);
    // Selecting changes the border to the accent colour at once, here checked in the light theme.
    EXPECT_EQ(border(chip), "#b4e925");
    EXPECT_EQ(rgb(label, "color"), "#2a2e29");
    chip->setProperty("text", "");
    // Without text only the two paddings remain.
    EXPECT_EQ(chip->width(), 14);
}

// A host that gives the chip or the badge less than its natural width gets the label cut with an
// ellipsis inside the widget's padding; more room never widens the label past its text.
TEST(NarrowedLabels, ChipAndBadgeCutTheLabelInside) {
    struct Row {
        const char* qml;
        const char* label;
        double pad;  // free at either side of the label
    };
    for (const Row& row :
         {Row{"ChoiceChip { text: 'Naciśnij skrót… (Esc anuluje)' }", "choice_chip_label", 7},
          Row{"Badge { text: '☁ Google Gemini przez API' }", "badge_label", 9}}) {
        SCOPED_TRACE(row.qml);
        // A harness for each widget, so that neither shares a window with the other.
        Harness h;
        QQuickItem* widget = h.create_item(row.qml);
        ASSERT_NE(widget, nullptr);
        QQuickItem* label = find_item(widget, row.label);
        // The width the widget chose for itself; the cuts and additions below are relative to it,
        // so they work with any font.
        const double natural = widget->width();
        EXPECT_GE(label->width(), label->implicitWidth());
        EXPECT_FALSE(label->property("truncated").toBool());
        widget->setWidth(natural - 40);
        EXPECT_EQ(label->x(), row.pad);
        // The 40 pixels taken away come off the label alone: both paddings stay whole, 14 together
        // for the chip and 18 for the badge.
        EXPECT_EQ(label->width(), natural - 40 - 2 * row.pad);
        EXPECT_TRUE(label->property("truncated").toBool());
        widget->setWidth(natural + 30);
        // The extra 30 pixels go to the widget. A label stretched with it would no longer end
        // where its text ends.
        EXPECT_LE(label->width(), std::ceil(label->implicitWidth()));
        EXPECT_FALSE(label->property("truncated").toBool());
    }
}

TEST(TabButton, WidthSelectionAndClick) {
    Harness h;
    // The host owns the selection: a click only reports, the handler sets current, and both tabs
    // read their selected state from it. Clicks are counted apart from current, so a click that
    // changes nothing can still be seen.
    QQuickItem* row = h.create_item(R"(
Row {
    property int current: 0
    property int clicks: 0
    TabButton { objectName: 't0'; text: 'Poprawki · 9'; selected: parent.current === 0; onClicked: { parent.current = 0; parent.clicks++ } }
    TabButton { objectName: 't1'; text: 'Moje słowa · 3'; selected: parent.current === 1; onClicked: { parent.current = 1; parent.clicks++ } }
})");
    ASSERT_NE(row, nullptr);
    h.show();
    QQuickItem* t0 = find_item(row, "t0");
    QQuickItem* t1 = find_item(row, "t1");
    auto label = [](QQuickItem* t) { return find_item(t, "tab_button_label"); };
    auto underline = [](QQuickItem* t) { return find_item(t, "tab_button_underline"); };
    for (QQuickItem* t : {t0, t1}) {
        // 14 pixels on either side of the rounded-up label.
        EXPECT_EQ(t->width(), std::ceil(label(t)->implicitWidth()) + 28);
        EXPECT_EQ(t->height(), 40);
        // The underline is 2 high and ends at the bottom edge: 38 + 2 = 40.
        EXPECT_EQ(qmltest::scene_rect(underline(t)).y() - qmltest::scene_rect(t).y(), 38);
        EXPECT_EQ(underline(t)->height(), 2);
    }
    EXPECT_EQ(label(t0)->property("font").value<QFont>().weight(), 600);
    EXPECT_EQ(label(t1)->property("font").value<QFont>().weight(), 500);
    EXPECT_EQ(rgb(label(t0), "color"), "#f1f3ee");
    EXPECT_EQ(rgb(label(t1), "color"), "#8f968d");
    EXPECT_EQ(rgb(underline(t0), "color"), "#b4e925");
    // The unselected tab keeps its underline item and only makes it see-through, so the geometry
    // is the same in both states.
    EXPECT_EQ(hex(underline(t1), "color"), kTransparent);
    h.click(t1);
    EXPECT_EQ(row->property("current").toInt(), 1);
    EXPECT_EQ(hex(underline(t0), "color"), kTransparent);
    EXPECT_EQ(rgb(underline(t1), "color"), "#b4e925");
    EXPECT_EQ(label(t1)->property("font").value<QFont>().weight(), 600);
    h.click(t1);  // the selected tab reports its click again
    EXPECT_EQ(row->property("clicks").toInt(), 2);
    EXPECT_EQ(row->property("current").toInt(), 1);
    // A longer count widens the tab.
    const double before = t0->width();
    t0->setProperty("text", "Poprawki · 10");
    EXPECT_GT(t0->width(), before);
}

TEST(ToggleSwitch, ClicksOnTheSwitchAndItsLabelToggle) {
    Harness h;
    // The host binds on to its own setting and adds every reported value to seen. concat makes a
    // new array each time, so the order and number of reports can be read back later.
    QQuickItem* root = h.create_item(R"(
Item {
    width: 400; height: 100
    property var seen: []
    property bool setting: false
    ToggleSwitch {
        objectName: 'sw'; width: 300; height: 30; label: 'Uruchamiaj z Windows'
        on: parent.setting
        onToggled: (value) => { parent.seen = parent.seen.concat([value]) }
    }
})");
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* sw = find_item(root, "sw");
    QQuickItem* track = find_item(sw, "toggle_switch_track");
    QQuickItem* knob = find_item(sw, "toggle_switch_knob");
    QQuickItem* label = find_item(sw, "toggle_switch_label");
    // The track stands at the right end, 300 - 40 = 260, and in the middle of the height, (30 -
    // 22) / 2 = 4.
    EXPECT_EQ(qmltest::scene_rect(track), QRectF(260, 4, 40, 22));
    EXPECT_EQ(knob->x(), 3);
    EXPECT_EQ(rgb(track, "color"), "#1f231f");
    EXPECT_EQ(rgb(knob, "color"), "#8f968d");

    // The label flips the switch as the track does, and reports each flip.
    h.click(label);
    EXPECT_TRUE(sw->property("on").toBool()) << "the label toggles";
    h.click(label);
    EXPECT_FALSE(sw->property("on").toBool());
    QVariantList from_label = root->property("seen").toList();
    ASSERT_EQ(from_label.size(), 2);
    EXPECT_TRUE(from_label[0].toBool());
    EXPECT_FALSE(from_label[1].toBool());
    // Cleared so that the flips made on the track are counted from zero.
    root->setProperty("seen", QVariantList{});

    h.click(track);
    EXPECT_TRUE(sw->property("on").toBool());
    EXPECT_EQ(rgb(track, "color"), "#b4e925");
    EXPECT_EQ(rgb(knob, "color"), "#0b0c0b");
    // The knob moves over 120 ms, linearly.
    QObject* motion = nullptr;
    for (QObject* o : knob->findChildren<QObject*>())
        if (QString(o->metaObject()->className()).contains("NumberAnimation")) motion = o;
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->property("duration").toInt(), 120);
    // The knob is on its way for a while after the click, so its end position has to be waited
    // for. kPatienceMs only limits the wait; the wait ends as soon as 21 is reached.
    EXPECT_TRUE(QTest::qWaitFor([&] { return knob->x() == 21; }, testutil::kPatienceMs))
        << "the knob stopped at " << knob->x();
    h.click(track);
    EXPECT_TRUE(QTest::qWaitFor([&] { return knob->x() == 3; }, testutil::kPatienceMs))
        << "the knob stopped at " << knob->x();
    QVariantList seen = root->property("seen").toList();
    // Two clicks, two reports, in the order on and off, the same as from the label.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].toBool());
    EXPECT_FALSE(seen[1].toBool());

    // A change from the host moves the switch without a report.
    root->setProperty("setting", true);
    EXPECT_TRUE(sw->property("on").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return knob->x() == 21; }, testutil::kPatienceMs))
        << "the knob stopped at " << knob->x();
    // Still the two reports of the clicks. A report for a change the host made itself could send
    // it round in a circle.
    EXPECT_EQ(root->property("seen").toList().size(), 2);
    h.set_dark(false);
    sw->setProperty("on", false);
    EXPECT_EQ(rgb(knob, "color"), "#ffffff");
    EXPECT_EQ(rgb(track, "color"), "#eef0eb");
}

TEST(ToggleSwitch, LongLabelWrapsAndTheRowGrows) {
    Harness h;
    QQuickItem* sw = h.create_item(
        "ToggleSwitch { width: 160; label: 'Nowe zaznaczenie przerywa i czyta od nowa' }");
    ASSERT_NE(sw, nullptr);
    h.settle();
    QQuickItem* track = find_item(sw, "toggle_switch_track");
    // More than one and a half rows of 22, so the label really has wrapped and the switch has
    // grown with it.
    EXPECT_GT(sw->height(), 22 * 1.5);
    EXPECT_EQ(track->width(), 40);
    EXPECT_EQ(track->height(), 22);
    // However tall the label makes the row, the track keeps its size and stays in the middle.
    EXPECT_DOUBLE_EQ(track->y(), (sw->height() - 22) / 2);
    QQuickItem* short_one = h.create_item("ToggleSwitch { width: 300; label: 'Krótko' }");
    // A label of one line does not raise the switch above the track's own 22.
    EXPECT_EQ(short_one->height(), 22);
}

TEST(NavItem, SelectedAndHoverLooks) {
    Harness h;
    QQuickItem* col = h.create_item(R"(
Column {
    NavItem { objectName: 'a'; width: 202; icon_name: 'dash'; label: 'Pulpit'; selected: true }
    NavItem { objectName: 'b'; width: 202; icon_name: 'history'; label: 'Historia' }
})");
    ASSERT_NE(col, nullptr);
    h.show();
    QQuickItem* a = find_item(col, "a");
    QQuickItem* b = find_item(col, "b");
    EXPECT_EQ(a->height(), 38);
    EXPECT_EQ(rgb(a, "color"), "#1a1e18");
    EXPECT_EQ(hex(b, "color"), kTransparent);
    QQuickItem* icon_a = find_item(a, "icon");
    // 12 from the left edge, and 10 from the top, which centres an icon of 18 in the height of 38.
    EXPECT_EQ(qmltest::scene_rect(icon_a).topLeft() - qmltest::scene_rect(a).topLeft(),
              QPointF(12, 10));
    // Selection shows in three places at once: the fill, the icon's colour and the weight of the
    // label.
    EXPECT_EQ(rgb(icon_a, "colour"), "#b4e925");
    EXPECT_EQ(rgb(find_item(b, "icon"), "colour"), "#a3a9a1");
    EXPECT_EQ(find_item(a, "nav_item_label")->property("font").value<QFont>().weight(), 500);
    EXPECT_EQ(find_item(b, "nav_item_label")->property("font").value<QFont>().weight(), 400);
    h.hover(b);
    EXPECT_EQ(rgb(b, "color"), "#222622");
    h.hover(a);
    EXPECT_EQ(rgb(a, "color"), "#1a1e18") << "hovering the selected item keeps its fill";
    // The pointer has left for the other item, so this one must lose its fill again.
    EXPECT_EQ(hex(b, "color"), kTransparent);
    h.set_dark(false);
    // Selected and still under the pointer, so the light theme too has to put the selected fill
    // before the hovered one.
    EXPECT_EQ(rgb(a, "color"), "#ffffff");
    EXPECT_EQ(rgb(icon_a, "colour"), "#4c7a00");
    QQuickItem* empty = h.create_item("NavItem { icon_name: 'dash' }");
    // With neither a label nor a width from its host, the item falls back to a width of its own.
    EXPECT_EQ(empty->width(), 40);
}

// Roles and names that assistive technology sees.
TEST(Accessibility, TextsAreStaticTextWithTheirLabel) {
    Harness h;
    QQuickItem* col = h.create_item(R"(
Column {
    Badge { objectName: 'badge'; text: 'Aktywny' }
    TabButton { objectName: 'tab'; text: 'Modele tekstowe' }
    ToggleSwitch { objectName: 'toggle'; width: 300; label: 'Tryb offline' }
    PageHeader { objectName: 'header'; width: 300; title: 'Modele'; note: 'Opis' }
    MutedLabel { objectName: 'muted'; text: 'cicho' }
    NavItem { objectName: 'nav'; width: 202; label: 'Pulpit' }
    ChoiceChip { objectName: 'chip'; text: 'Esc' }
})");
    ASSERT_NE(col, nullptr);
    h.show();
    // parent is the widget's objectName in the column and item the text inside it. For the muted
    // label both are the same, as that widget is itself the text.
    struct Row {
        const char* parent;
        const char* item;
        const char* name;
    };
    const Row rows[] = {
        {"badge", "badge_label", "Aktywny"},
        {"tab", "tab_button_label", "Modele tekstowe"},
        {"toggle", "toggle_switch_label", "Tryb offline"},
        {"header", "page_header_title", "Modele"},
        {"header", "page_header_note", "Opis"},
        {"muted", "muted", "cicho"},
        {"nav", "nav_item_label", "Pulpit"},
        {"chip", "choice_chip_label", "Esc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        // Looked up inside its own widget first, so a part name shared by several widgets could
        // not lead to the wrong one.
        QQuickItem* item = find_item(find_item(col, row.parent), row.item);
        ASSERT_NE(item, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::StaticText);
        // The name must be the visible text itself, so that what is read aloud matches what is
        // shown.
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), row.name);
    }
}

}  // namespace
