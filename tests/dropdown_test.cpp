// needs: qml ui
// The drop-down and its popup list, driven with the mouse.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QStyleHints>
#include <QStringListModel>

#include "qml_util.h"

namespace {

using qmltest::find_item;
using qmltest::Harness;
using qmltest::rgb;

QString label_of(QQuickItem* dropdown) {
    return find_item(dropdown, "dropdown_label")->property("text").toString();
}

// Every open list of the window: the popups live in the window's overlay.
QList<QQuickItem*> open_lists(Harness& h) {
    QList<QQuickItem*> found;
    // A std::function captured by reference, because a plain lambda cannot call itself by name.
    // Closed lists that still exist are left out by the visibility check.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == "dropdown_list" && item->isVisible()) found << item;
        for (QQuickItem* c : item->childItems()) walk(c);
    };
    walk(h.window().contentItem());
    return found;
}

QList<QQuickItem*> rows_of(QQuickItem* list) {
    QList<QQuickItem*> rows;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == "dropdown_option_row") rows << item;
        for (QQuickItem* c : item->childItems()) walk(c);
    };
    walk(list);
    // The order of the child items need not follow the model, so the rows are sorted by their
    // index property. When all rows exist, rows[i] is option i.
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return rows;
}

QQuickItem* popup_frame(QQuickItem* list) {
    // list -> content item -> popup item; the frame is the popup item's background.
    QQuickItem* popup_item = list->parentItem()->parentItem();
    return find_item(popup_item, "dropdown_frame");
}

// Builds a QML array literal: 2 gives ['Opcja 1', 'Opcja 2'] and 0 gives []. The separator goes
// before each entry except the first.
std::string options_js(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? ", '" : "'") + std::string("Opcja ") + std::to_string(i + 1) + "'";
    return s + "]";
}

// The rule the rows spell out: a non-empty current_value is shown as it is, even if it is not an
// option; otherwise the option at current_index is shown, and an index outside the options shows
// nothing.
TEST(Dropdown, LabelRule) {
    struct Row {
        const char* name;
        const char* props;
        const char* shown;
    };
    const Row rows[] = {
        {"nothing chosen", "options: ['a', 'b']", ""},
        {"index shows the option", "options: ['a', 'b']; current_index: 1", "b"},
        {"value wins over index",
         "options: ['a', 'b']; current_index: 1; current_value: 'z listy…'", "z listy…"},
        {"value not among the options", "options: ['a']; current_value: 'x'", "x"},
        {"index out of range", "options: ['a', 'b']; current_index: 2", ""},
        {"negative index", "options: ['a', 'b']; current_index: -3", ""},
        {"empty model", "options: []; current_index: 0", ""},
        {"markup stays text", "options: ['<b>x</b>']; current_index: 0", "<b>x</b>"},
    };
    Harness h;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* d = h.create_item(std::string("Dropdown { width: 170; ") + row.props + " }");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(label_of(d).toStdString(), row.shown);
        // 0 is Text.PlainText, so an option that contains tags is shown literally and not
        // rendered.
        EXPECT_EQ(find_item(d, "dropdown_label")->property("textFormat").toInt(), 0);
    }
}

TEST(Dropdown, BarGeometryAndLook) {
    Harness h;
    QQuickItem* d = h.create_item(
        "Dropdown { width: 120; options: ['Bardzo długa nazwa modelu językowego']; current_index: "
        "0 }");
    ASSERT_NE(d, nullptr);
    h.show();
    EXPECT_EQ(d->height(), 34);
    QQuickItem* label = find_item(d, "dropdown_label");
    QQuickItem* chevron = find_item(d, "dropdown_chevron");
    QQuickItem* icon = find_item(chevron, "icon");
    EXPECT_EQ(label->x(), 10);
    // The parts fill the 120 pixels exactly: 10 left margin, 82 label, 6 gap, 14 chevron and 8
    // right margin. The chevron thus begins at 98.
    EXPECT_EQ(label->width(), 120 - 38);
    EXPECT_EQ(qmltest::scene_rect(chevron), QRectF(120 - 8 - 14, 0, 14, 34));
    // The icon is centred in the 34 pixel height: (34 - 14) / 2 = 10.
    EXPECT_EQ(qmltest::scene_rect(icon), QRectF(98, 10, 14, 14));
    EXPECT_EQ(icon->property("name").toString().toStdString(), "chev");
    EXPECT_EQ(rgb(icon, "colour"), "#8f968d");
    EXPECT_TRUE(label->property("truncated").toBool()) << "a long label ends in an ellipsis";
    EXPECT_EQ(d->property("radius").toDouble(), 8);
    EXPECT_EQ(rgb(d, "color"), "#0e100e");
    h.hover(d);
    EXPECT_EQ(rgb(d, "color"), "#222622");
    h.set_dark(false);
    // The pointer still rests on the bar, so this is the hover colour of the light theme. The
    // resting colour follows once the pointer has moved away.
    EXPECT_EQ(rgb(d, "color"), "#e3e6de");
    h.hover_at(QPoint(400, 400));
    EXPECT_EQ(rgb(d, "color"), "#fafbf8");
    // A user's own fill shows no hover change.
    QQuickItem* own = h.create_item("Dropdown { y: 100; width: 170; color: Theme.card }");
    h.hover(own);
    // The light theme set above is still on, so this is the card colour, unchanged although the
    // pointer is over the bar.
    EXPECT_EQ(rgb(own, "color"), "#ffffff");
}

TEST(Dropdown, PopupSizeFollowsTheOptions) {
    struct Row {
        int options;
        int bar_width;
        double width;
        double height;
        bool scrolls;
    };
    // Width is the larger of the bar width and 170. Height is 32 per option for at most nine
    // options, plus 8 for the margins: 1 gives 40, 9 gives 296, and 10 stays at 296 and scrolls.
    const Row rows[] = {
        {0, 170, 170, 8, false},   {1, 170, 170, 40, false},   {9, 90, 170, 296, false},
        {10, 180, 180, 296, true}, {100, 200, 200, 296, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        Harness h;
        // Leaves room for the tallest popup, which ends at 58 + 296 = 354, so the position is not
        // changed by a lack of space.
        h.window().resize(800, 800);
        QQuickItem* d =
            h.create_item("Dropdown { x: 20; y: 20; width: " + std::to_string(row.bar_width) +
                          "; options: " + options_js(row.options) + " }");
        ASSERT_NE(d, nullptr);
        h.show();
        h.click(d);
        auto lists = open_lists(h);
        ASSERT_EQ(lists.size(), 1);
        QQuickItem* frame = popup_frame(lists[0]);
        ASSERT_NE(frame, nullptr);
        QRectF r = qmltest::scene_rect(frame);
        // The popup opens 4 pixels below the bar: 20 + 34 + 4 = 58. The list inside is inset by
        // another 4 on each side, which is why it starts at 62 and is 8 smaller both ways.
        EXPECT_EQ(r, QRectF(20, 20 + 34 + 4, row.width, row.height));
        EXPECT_EQ(frame->property("radius").toDouble(), 10);
        EXPECT_EQ(qmltest::scene_rect(lists[0]), QRectF(24, 62, row.width - 8, row.height - 8));
        // From here to the end of the loop body rows means the created row items and hides the
        // table of the same name.
        auto rows = rows_of(lists[0]);
        EXPECT_EQ(rows.size() > 0, row.options > 0);
        // With 100 options the limit is still 12, so the list must create rows on demand and not
        // one for every option.
        EXPECT_LE(rows.size(), 9 + 2 + 1) << "only the rows in view (and two beyond) are made";
        for (QQuickItem* option_row : rows) {
            EXPECT_EQ(option_row->width(), row.width - 8);
            EXPECT_EQ(option_row->height(), 32);
        }
        QQuickItem* bar = find_item(lists[0], "scroll_bar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->isVisible(), row.scrolls)
            << "size " << bar->property("size").toDouble() << " content "
            << lists[0]->property("contentHeight").toDouble() << " height " << lists[0]->height();
        if (row.scrolls) {
            // The bar lies over the rows at the right edge of the list.
            QRectF b = qmltest::scene_rect(bar);
            EXPECT_LE(b.right(), qmltest::scene_rect(lists[0]).right());
            EXPECT_GT(b.left(), qmltest::scene_rect(rows[0]).left());
            // The height of all options, not just the created rows: 100 options give 3200.
            EXPECT_EQ(lists[0]->property("contentHeight").toDouble(), row.options * 32);
        }
        EXPECT_EQ(lists[0]->property("contentY").toDouble(), 0) << "opens at the top";
    }
}

TEST(Dropdown, PickWritesTheChoiceThenReportsAndCloses) {
    Harness h;
    // The handler stores the reported value together with current_index and current_value as they
    // are at that moment, so one string shows whether the choice was written before the signal.
    QQuickItem* root = h.create_item(R"(
Item {
    width: 400; height: 400
    property int host_index: 2
    property var seen: []
    Dropdown {
        objectName: 'd'; x: 10; y: 10; width: 170
        options: ['Wszystkie tryby', 'Surowy', 'E-mail', 'Notatka']
        current_index: parent.host_index
        onPicked: (value) => { parent.seen = parent.seen.concat([value + '@' + current_index + '/' + current_value]) }
    }
})");
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* d = find_item(root, "d");
    EXPECT_EQ(label_of(d).toStdString(), "E-mail");
    h.click(d);
    auto lists = open_lists(h);
    ASSERT_EQ(lists.size(), 1);
    auto rows = rows_of(lists[0]);
    ASSERT_EQ(rows.size(), 4);
    // The current row is tinted; the hovered one is highlighted instead.
    EXPECT_EQ(rgb(rows[2], "color"), "#1a2410");
    // A row that is neither current nor hovered has no fill. The pointer is still on the bar after
    // the click, above the list, so no row is hovered yet; the cursor position is printed in case
    // it is elsewhere.
    EXPECT_EQ(rows[0]->property("color").value<QColor>().alpha(), 0)
        << rows[0]->property("index").toInt() << " " << rgb(rows[0], "color") << " row at "
        << qmltest::scene_rect(rows[0]).y() << " cursor " << QCursor::pos().x() << ","
        << QCursor::pos().y();
    h.hover(rows[2]);
    EXPECT_EQ(rgb(rows[2], "color"), "#222622");
    // Moving to another row must give the current one its tint back, so hover replaces the tint
    // only while the pointer is there.
    h.hover(rows[1]);
    EXPECT_EQ(rgb(rows[2], "color"), "#1a2410");
    EXPECT_EQ(rgb(rows[1], "color"), "#222622");

    h.click(rows[1]);
    h.settle(50);
    QVariantList seen = root->property("seen").toList();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].toString().toStdString(), "Surowy@1/Surowy")
        << "index and value set before the report";
    EXPECT_EQ(label_of(d).toStdString(), "Surowy");
    EXPECT_TRUE(open_lists(h).isEmpty());
    // The popup must be gone from the item tree after closing, not merely hidden, which open_lists
    // alone would not reveal.
    EXPECT_EQ(qmltest::count(h.window().contentItem(), "dropdown_popup"), 0);
}

// A plain QML assignment to a bound property removes its binding. The drop-down writes
// current_index and current_value on a pick, so it has to do that in a way that leaves the host's
// bindings alive.
TEST(Dropdown, PickKeepsTheHostsBindings) {
    Harness h;
    QQuickItem* root = h.create_item(R"(
Item {
    width: 400; height: 400
    property int host_index: 0
    property string host_value: ''
    Dropdown {
        objectName: 'd'; x: 10; y: 10; width: 170
        options: ['Amy', 'Ryan', 'Gosia']
        current_index: parent.host_index
        current_value: parent.host_value
    }
})");
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* d = find_item(root, "d");
    h.click(d);
    auto lists = open_lists(h);
    ASSERT_EQ(lists.size(), 1);
    auto rows = rows_of(lists[0]);
    ASSERT_EQ(rows.size(), 3);
    h.click(rows[2]);
    h.settle(50);
    // The pick shows in the drop-down although host_index is still 0: the choice goes to the
    // drop-down's own property and not back to the host's source.
    EXPECT_EQ(d->property("current_index").toInt(), 2);
    EXPECT_EQ(label_of(d).toStdString(), "Gosia");
    // The host moves its sources, as "Przywróć domyślne" does: both bindings still hold.
    root->setProperty("host_index", 1);
    // Only the index is checked here, because a non-empty current_value would still win over it in
    // the label.
    EXPECT_EQ(d->property("current_index").toInt(), 1);
    root->setProperty("host_value", "Ryan");
    EXPECT_EQ(d->property("current_value").toString().toStdString(), "Ryan");
    root->setProperty("host_value", "");
    EXPECT_EQ(label_of(d).toStdString(), "Ryan") << "the index shows once the value is empty";
    // Option 1 is also called Ryan, so the previous check alone could pass with a stale value.
    // Moving the index to 0 proves that the label follows the index.
    root->setProperty("host_index", 0);
    EXPECT_EQ(label_of(d).toStdString(), "Amy");
}

TEST(Dropdown, AtMostOneListAndOutsideClicksClose) {
    Harness h;
    QQuickItem* root = h.create_item(R"(
Item {
    width: 400; height: 400
    property int picks: 0
    Dropdown { objectName: 'a'; x: 10; y: 10; width: 170; options: ['1', '2', '3']; onPicked: parent.picks++ }
    Dropdown { objectName: 'b'; x: 200; y: 10; width: 170; options: ['x', 'y'] }
})");
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* a = find_item(root, "a");
    QQuickItem* b = find_item(root, "b");
    h.click(a);
    EXPECT_EQ(open_lists(h).size(), 1);
    h.click(a);
    h.settle(50);
    // A second click on the same bar may leave the list open or closed; what must not happen is a
    // second list.
    EXPECT_LE(open_lists(h).size(), 1);
    h.click(b);
    h.settle(50);
    EXPECT_EQ(open_lists(h).size(), 1) << "opening one list closes the other";
    // A press outside closes without a choice.
    h.click_at(root, QPointF(300, 350));
    h.settle(50);
    EXPECT_TRUE(open_lists(h).isEmpty());
    EXPECT_EQ(root->property("picks").toInt(), 0);
    // -1 is the index of a drop-down in which nothing was chosen.
    EXPECT_EQ(a->property("current_index").toInt(), -1);
    // So does a click on the list's own margin.
    h.click(a);
    auto lists = open_lists(h);
    ASSERT_EQ(lists.size(), 1);
    QQuickItem* frame = popup_frame(lists[0]);
    // Two pixels down is inside the frame but above the list, which starts 4 pixels in, so the
    // click hits no option.
    h.click_at(frame, QPointF(frame->width() / 2, 2));
    h.settle(50);
    EXPECT_TRUE(open_lists(h).isEmpty());
    EXPECT_EQ(root->property("picks").toInt(), 0);
}

// A double click on the bar leaves its list open; one on an option picks it and closes the list,
// and the second click does nothing on what lies under the list (here the other drop-down).
TEST(Dropdown, ADoubleClickOpensOrPicksOnce) {
    Harness h;
    QQuickItem* root = h.create_item(R"(
Item {
    width: 400; height: 400
    property int picks: 0
    Dropdown { objectName: 'a'; x: 10; y: 10; width: 170; options: ['1', '2', '3']; onPicked: parent.picks++ }
    Dropdown { objectName: 'b'; x: 10; y: 80; width: 170; options: ['x', 'y'] }
})");
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* a = find_item(root, "a");
    // Both presses land on the bar: the first opens the list, and the second must not be taken as
    // an outside press that closes it.
    QTest::mouseDClick(&h.window(), Qt::LeftButton, {}, qmltest::centre(a));
    h.settle(50);
    auto lists = open_lists(h);
    ASSERT_EQ(lists.size(), 1) << "the list the first click opened stays";
    // The second option lies over the other drop-down's bar.
    QQuickItem* option = rows_of(lists[0]).value(1);
    ASSERT_NE(option, nullptr);
    const QPoint at = qmltest::centre(option);
    // The second row spans y 84 to 116 and the other bar 80 to 114, so its centre at 100 lies over
    // both. Without this overlap the rest of the test would prove nothing.
    ASSERT_TRUE(qmltest::scene_rect(find_item(root, "b")).contains(at));
    QTest::mouseClick(&h.window(), Qt::LeftButton, {}, at);
    h.settle(50);
    ASSERT_TRUE(open_lists(h).isEmpty());
    // After a click QTest moves its mouse clock on by its own double-click interval, so that
    // separate clicks never merge. This takes that step back and adds half the platform's
    // interval: with 400 ms, the second click comes 200 ms later and counts as part of a double
    // click.
    QTest::lastMouseTimestamp += QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2 -
                                 QTest::mouseDoubleClickInterval;
    QTest::mouseClick(&h.window(), Qt::LeftButton, {}, at);
    h.settle(50);
    EXPECT_EQ(root->property("picks").toInt(), 1);
    EXPECT_EQ(a->property("current_index").toInt(), 1);
    EXPECT_TRUE(open_lists(h).isEmpty()) << "the second click opened the drop-down beneath";
}

TEST(Dropdown, ListFollowsAModelFromCpp) {
    Harness h;
    QStringListModel model({"Surowy", "E-mail"});
    // The name has to be in the context before the item is created, because the options binding
    // looks it up then.
    h.engine().rootContext()->setContextProperty("mode_options", &model);
    QQuickItem* d = h.create_item(
        "Dropdown { x: 10; y: 10; width: 170; options: mode_options; current_index: 1 }");
    ASSERT_NE(d, nullptr);
    h.show();
    EXPECT_EQ(label_of(d).toStdString(), "E-mail");
    model.setStringList({"Wszystkie tryby", "Surowy", "E-mail"});
    // The index stays 1 while the model gains an entry in front, so the label changes from E-mail
    // to Surowy: the choice follows the position, not the text.
    EXPECT_EQ(label_of(d).toStdString(), "Surowy");
    h.click(d);
    auto lists = open_lists(h);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(qmltest::scene_rect(popup_frame(lists[0])).height(), 3 * 32 + 8);
    // The new row is inserted empty and named afterwards, so the open list has to follow both an
    // insertion and a change of data. The popup grows from 104 to 136 pixels without being
    // reopened.
    model.insertRows(3, 1);
    model.setData(model.index(3), "Notatka");
    h.settle();
    EXPECT_EQ(qmltest::scene_rect(popup_frame(lists[0])).height(), 4 * 32 + 8);
    auto rows = rows_of(lists[0]);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(find_item(rows[3], "dropdown_option_text")->property("text").toString().toStdString(),
              "Notatka");
    h.click(rows[3]);
    EXPECT_EQ(d->property("current_index").toInt(), 3);
    EXPECT_EQ(label_of(d).toStdString(), "Notatka");
}

TEST(Dropdown, ListIsExposedAsAList) {
    Harness h;
    QQuickItem* d = h.create_item(
        "Dropdown { x: 10; y: 10; width: 170; options: ['a', 'b']; current_index: 0 }");
    h.show();
    QAccessibleInterface* label =
        QAccessible::queryAccessibleInterface(find_item(d, "dropdown_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->role(), QAccessible::StaticText);
    EXPECT_EQ(label->text(QAccessible::Name).toStdString(), "a");
    // The list can be queried only while it is open, so the click comes before the lookup of its
    // accessible interface.
    h.click(d);
    auto lists = open_lists(h);
    ASSERT_EQ(lists.size(), 1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(lists[0]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    auto rows = rows_of(lists[0]);
    ASSERT_EQ(rows.size(), 2);
    QAccessibleInterface* text =
        QAccessible::queryAccessibleInterface(find_item(rows[1], "dropdown_option_text"));
    // Option texts must be exposed like the bar's label, with the shown text as their name, so
    // that a screen reader can read each choice.
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    EXPECT_EQ(text->text(QAccessible::Name).toStdString(), "b");
}

}  // namespace
