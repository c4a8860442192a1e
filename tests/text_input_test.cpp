// needs: qml ui
// The one-line text field and the multi-line text editor, driven with keys and the mouse.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QColor>
#include <cstring>
#include <functional>

#include "bridge/text_accessibility.h"
#include "qml_util.h"

namespace {

using qmltest::border;
using qmltest::border_width;
using qmltest::find_item;
using qmltest::Harness;
using qmltest::rgb;

// The field and its host are tied in both directions: text reads host_text, and edited writes the
// new value back and appends it to seen. That makes seen a log of reported edits in order, which
// the tests compare with what was typed. The second field is bound to nothing; clicking it moves
// focus away from the first.
const char* kField = R"(
Item {
    width: 500; height: 300
    property string host_text: ""
    property var seen: []
    TextField {
        objectName: 'field'; x: 20; y: 20; width: 200
        placeholder: 'np. Dokploy'
        text: parent.host_text
        onEdited: (value) => { parent.host_text = value; parent.seen = parent.seen.concat([value]) }
    }
    TextField { objectName: 'other'; x: 20; y: 80; width: 200 }
})";

TEST(TextField, HintExistsOnlyWhileEmpty) {
    Harness h;
    QQuickItem* root = h.create_item(kField);
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* field = find_item(root, "field");
    EXPECT_EQ(field->height(), 34);
    QQuickItem* hint = find_item(field, "text_field_hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->property("text").toString().toStdString(), "np. Dokploy");
    // The box starts at x 20 and is 200 wide; an inset of 10 on each side gives 30 and 200 - 20 =
    // 180. The hint takes the full height of 34.
    EXPECT_EQ(qmltest::scene_rect(hint), QRectF(30, 20, 180, 34));
    EXPECT_EQ(rgb(hint, "color"), "#7d847b");

    h.click(field);
    EXPECT_NE(qmltest::find(field, "text_field_hint"), nullptr) << "focus alone keeps the hint";
    h.type("a");
    EXPECT_EQ(qmltest::find(field, "text_field_hint"), nullptr) << "one character drops it";
    h.key(Qt::Key_Backspace);
    EXPECT_NE(qmltest::find(field, "text_field_hint"), nullptr)
        << "the last one deleted brings it back";
    // One report for the letter and one for the Backspace, the second carrying an empty string, so
    // clearing the field is reported like any other edit.
    QVariantList seen = root->property("seen").toList();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].toString().toStdString(), "a");
    EXPECT_EQ(seen[1].toString().toStdString(), "");

    // A text set by the host reports nothing.
    root->setProperty("host_text", "Dokploy");
    // The field has been typed into by now, so this also checks that the binding to host_text
    // still works after edits made by the user.
    h.settle();
    EXPECT_EQ(field->property("text").toString().toStdString(), "Dokploy");
    EXPECT_EQ(qmltest::find(field, "text_field_hint"), nullptr);
    EXPECT_EQ(root->property("seen").toList().size(), 2);
}

// The inset of 10 holds at both ends. A long text is pushed left just far enough to keep the caret
// 10 px from the right edge, and going back to its start restores the offset of 10.
TEST(TextField, CaretStaysTenPixelsInside) {
    Harness h;
    QQuickItem* root = h.create_item(kField);
    h.show();
    QQuickItem* field = find_item(root, "field");
    QQuickItem* input = find_item(field, "text_field_input");
    EXPECT_EQ(field->property("scroll_x").toDouble(), 10);
    h.click(field);
    h.type("Bardzo długi tekst, który wychodzi poza pole");
    // The caret rectangle is in the input's own coordinates, so scroll_x has to be added to get
    // its place in the box: a caret at 300 in a box 200 wide needs a scroll_x of -110 to rest at
    // 190.
    const double cx = input->property("cursorRectangle").toRectF().x();
    const double scroll = field->property("scroll_x").toDouble();
    EXPECT_LT(scroll, 0);
    EXPECT_DOUBLE_EQ(scroll + cx, 200 - 10) << "the caret rests 10 px inside the right edge";
    EXPECT_EQ(input->width(), std::ceil(input->property("contentWidth").toDouble()));
    // The input's x is smaller than scroll_x by the width of the border, so the border is added
    // before the two are compared. With a border of 1 and a scroll_x of -110, x would be -111.
    EXPECT_EQ(
        input->x() + field->property("border").value<QObject*>()->property("width").toDouble(),
        scroll);
    h.key(Qt::Key_Home);
    EXPECT_EQ(field->property("scroll_x").toDouble(), 10);
    // Short texts start at the inset and the input is as wide as the box less 20.
    QQuickItem* other = find_item(root, "other");
    h.click(other);
    h.type("ab");
    EXPECT_EQ(other->property("scroll_x").toDouble(), 10);
    EXPECT_EQ(find_item(other, "text_field_input")->width(), 180);
}

TEST(TextField, FocusBorderAndBareLook) {
    Harness h;
    QQuickItem* root = h.create_item(kField);
    h.show();
    QQuickItem* field = find_item(root, "field");
    QQuickItem* other = find_item(root, "other");
    EXPECT_EQ(border(field), "#2a2f2a");
    EXPECT_EQ(rgb(field, "color"), "#0e100e");
    h.click(field);
    EXPECT_EQ(border(field), "#b4e925");
    // The theme changes while the field still has focus, so the focused border must take its light
    // colour without a new click.
    h.set_dark(false);
    EXPECT_EQ(border(field), "#86ad22");
    h.click(other);
    EXPECT_EQ(border(field), "#dfe2db");
    QQuickItem* bare =
        h.create_item("TextField { y: 150; width: 200; bare: true; placeholder: 'x' }");
    // Focus is given on purpose: a bare field must stay without a border even in the state that
    // colours the border of a normal one.
    h.click(bare);
    EXPECT_EQ(border_width(bare), 0);
    EXPECT_EQ(bare->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(qmltest::scene_rect(find_item(bare, "text_field_hint")).x(), 10);
    // With a border width of 0 there is nothing to add, so the input's x equals the inset itself,
    // unlike in the bordered field.
    EXPECT_EQ(find_item(bare, "text_field_input")->x(), 10);
}

// An input_type of 1 masks the text and 0 shows it. The real value stays readable through the text
// property, which the host needs, while the drawn text, the clipboard and the accessible value
// must not give it away.
TEST(TextField, PasswordIsMaskedAndCannotBeCopied) {
    Harness h;
    QQuickItem* field =
        h.create_item("TextField { x: 10; y: 10; width: 200; input_type: 1; min_width: 80 }");
    ASSERT_NE(field, nullptr);
    h.show();
    QQuickItem* input = find_item(field, "text_field_input");
    EXPECT_EQ(input->property("font").value<QFont>().pixelSize(), 8);
    EXPECT_EQ(input->property("font").value<QFont>().letterSpacing(), 1);
    h.click(field);
    h.type("sk-tajny");
    EXPECT_EQ(field->property("text").toString().toStdString(), "sk-tajny");
    EXPECT_NE(input->property("displayText").toString().toStdString(), "sk-tajny");
    // The clipboard gets a known text first, so that a copy which does nothing can be told from
    // one that puts the key, its mask or an empty string there.
    QGuiApplication::clipboard()->setText("before");
    h.key(Qt::Key_A, Qt::ControlModifier);
    h.key(Qt::Key_C, Qt::ControlModifier);
    // Calling copy directly goes round the key handling, so blocking Ctrl+C alone would not be
    // enough to pass.
    QMetaObject::invokeMethod(input, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
    ASSERT_NE(iface, nullptr);
    EXPECT_NE(iface->text(QAccessible::Value).toStdString(), "sk-tajny") << "the value is masked";
    EXPECT_TRUE(iface->state().passwordEdit);
    // Plain mode.
    field->setProperty("input_type", 0);
    // The type is switched on a live field, so the font size and the letter spacing must follow
    // input_type and not be set only at creation.
    EXPECT_EQ(input->property("font").value<QFont>().pixelSize(), 13);
    EXPECT_EQ(input->property("font").value<QFont>().letterSpacing(), 0);
}

TEST(TextField, AccessibleAsAnEditableText) {
    Harness h;
    QQuickItem* root = h.create_item(kField);
    h.show();
    QQuickItem* field = find_item(root, "field");
    QQuickItem* input = find_item(field, "text_field_input");
    root->setProperty("host_text", "Dokploy");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), "Dokploy");
    EXPECT_FALSE(iface->state().readOnly);
    EXPECT_FALSE(iface->state().disabled);
    ASSERT_NE(iface->textInterface(), nullptr);
    // The first argument is the selection's index, then come start and end, the end not included:
    // in "Dokploy" the positions 2, 3 and 4 hold "kpl".
    iface->textInterface()->setSelection(0, 2, 5);
    EXPECT_EQ(input->property("selectedText").toString().toStdString(), "kpl");
    ASSERT_NE(iface->editableTextInterface(), nullptr);
    // The range 0 to 7 covers all of "Dokploy". The replacement has to travel the same way as
    // typing, through edited into host_text, or the host would keep the old value.
    iface->editableTextInterface()->replaceText(0, 7, "Vedarev");
    h.settle();
    EXPECT_EQ(root->property("host_text").toString().toStdString(), "Vedarev");
    QVariantList seen = root->property("seen").toList();
    // last() must not be called on an empty list, hence the assertion first. Only the final report
    // is compared, so a replacement reported in more than one step passes too.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().toString().toStdString(), "Vedarev");
    // Emptying the text brings the hint back, and it is exposed as a static text of its own, apart
    // from the input's value.
    root->setProperty("host_text", "");
    QQuickItem* hint = find_item(field, "text_field_hint");
    ASSERT_NE(hint, nullptr);
    QAccessibleInterface* hint_iface = QAccessible::queryAccessibleInterface(hint);
    EXPECT_EQ(hint_iface->role(), QAccessible::StaticText);
    EXPECT_EQ(hint_iface->text(QAccessible::Name).toStdString(), "np. Dokploy");
}

// A key edited at an offset through the accessible interface acts on the key, as typing there
// does; the caret is where the edit left it; what is read is only the mask.
TEST(TextField, AKeyIsEditedAtAnOffsetThroughTheAccessibleInterface) {
    Harness h;
    QQuickItem* root = h.create_item(R"(
Item {
    width: 300; height: 100
    property var seen: []
    TextField { objectName: 'key'; x: 10; y: 10; width: 200; input_type: 1
                onEdited: (value) => { parent.seen = parent.seen.concat([value]) } }
})");
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* input = find_item(find_item(root, "key"), "text_field_input");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->editableTextInterface(), nullptr);
    // This sets the starting key. The steps below build on one another, so their order matters and
    // each expected key depends on the one before.
    iface->setText(QAccessible::Value, "ABCDE");
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* key;
        int caret;
    };
    // The caret ends at the start of the edit plus the length inserted. From "ABCDEF", "xy" put at
    // 2 gives "ABxyCDEF" with the caret at 4; deleting 0 to 2 leaves "xyCDEF" and 0; replacing 2
    // to 4, the "CD", with "Q" gives "xyQEF" and 3.
    const Step steps[] = {
        {"insert at the end", [&] { iface->editableTextInterface()->insertText(5, "F"); }, "ABCDEF",
         6},
        {"insert inside", [&] { iface->editableTextInterface()->insertText(2, "xy"); }, "ABxyCDEF",
         4},
        {"delete a range", [&] { iface->editableTextInterface()->deleteText(0, 2); }, "xyCDEF", 0},
        {"replace a range", [&] { iface->editableTextInterface()->replaceText(2, 4, "Q"); },
         "xyQEF", 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        h.settle();
        EXPECT_EQ(input->property("text").toString().toStdString(), step.key);
        EXPECT_EQ(root->property("seen").toList().last().toString().toStdString(), step.key)
            << "reported as typed";
        EXPECT_EQ(iface->textInterface()->cursorPosition(), step.caret);
        // The expected mask is the first character of passwordCharacter, once for each letter of
        // the key. strlen counts bytes, which equals the number of letters only while the keys in
        // the table are plain ASCII.
        const QString mask = input->property("passwordCharacter")
                                 .toString()
                                 .left(1)
                                 .repeated(qsizetype(strlen(step.key)));
        const QString read = iface->text(QAccessible::Value);
        EXPECT_EQ(read, mask) << "only the mask is read";
        // The text can be read in two ways, as the value and as a range of the text interface.
        // Both must give the same mask, or the key would leak through the second.
        EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()), read);
    }
}

// Each input's accessible parent lists it among its children, at the index it has there.
TEST(TextField, AnInputSitsInTheTreeAtItsIndex) {
    Harness h;
    QQuickItem* root = h.create_item(R"(
Item {
    width: 500; height: 400
    Text { text: 'Nazwa'; Accessible.role: Accessible.StaticText; Accessible.name: text }
    TextField { objectName: 'a'; y: 20; width: 200; placeholder: 'np. Dokploy' }
    Item { Item { TextField { objectName: 'b'; y: 80; width: 200; input_type: 1 } } }
    TextEditor { objectName: 'c'; y: 150; width: 300; height: 96 }
})");
    ASSERT_NE(root, nullptr);
    h.show();
    // The three inputs sit at different depths: "b" lies inside two plain Items that carry no
    // accessible role, and "c" is a multi-line editor. Both kinds of box hand out their inner item
    // through the input property.
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        QQuickItem* box = find_item(root, name);
        QQuickItem* input = box->property("input").value<QQuickItem*>();
        ASSERT_NE(input, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
        ASSERT_NE(iface, nullptr);
        QAccessibleInterface* parent = iface->parent();
        ASSERT_NE(parent, nullptr) << "no parent";
        // indexOfChild gives -1 for an interface the parent does not know, which the next
        // assertion catches before the index is used.
        const int index = parent->indexOfChild(iface);
        ASSERT_GE(index, 0) << "its parent does not list it";
        ASSERT_NE(parent->child(index), nullptr);
        // The lookup has to work both ways: the child at the index found must wrap the very item
        // the search began with.
        EXPECT_EQ(parent->child(index)->object(), input);
    }
}

// The first editor and host_text follow each other through text and onTextChanged. The second has
// a fixed text and is read only, so the two can be compared within one scene.
const char* kEditor = R"(
Item {
    width: 500; height: 300
    property string host_text: ""
    TextEditor { objectName: 'editor'; x: 20; y: 20; width: 300; height: 96; text: parent.host_text; onTextChanged: parent.host_text = text }
    TextEditor { objectName: 'ro'; x: 20; y: 150; width: 300; height: 96; read_only: true; text: 'Wynik testu' }
})";

TEST(TextEditor, GrowsDownAndScrollsOnlyWhenTaller) {
    Harness h;
    QQuickItem* root = h.create_item(kEditor);
    ASSERT_NE(root, nullptr);
    h.show();
    QQuickItem* editor = find_item(root, "editor");
    QQuickItem* view = find_item(editor, "text_editor_view");
    QQuickItem* input = find_item(editor, "text_editor_input");
    // The editor may hold more than one scroll bar, so the vertical one is picked by its
    // orientation.
    QQuickItem* bar = nullptr;
    for (QQuickItem* c : qmltest::find_all(editor, "scroll_bar"))
        if (c->property("orientation").toInt() == Qt::Vertical) bar = c;
    ASSERT_NE(bar, nullptr);
    // A border of 1 px on each side turns the box of 300 by 96 at 20, 20 into a view of 298 by 94
    // at 21, 21.
    EXPECT_EQ(qmltest::scene_rect(view), QRectF(21, 21, 298, 94));
    EXPECT_EQ(qmltest::scene_rect(input).topLeft(), QPointF(32, 30));
    // The text starts 11 px inside the view, at 32 against 21, and keeps the same distance on the
    // right, which makes 22 in all.
    EXPECT_EQ(input->width(), 298 - 22);
    EXPECT_EQ(view->property("contentHeight").toDouble(), 94)
        << "an empty editor has nothing to scroll";
    EXPECT_FALSE(bar->isVisible());

    h.click(editor);
    h.type("Tekst, który zawija się na końcu wiersza i nie przewija się w bok.");
    EXPECT_EQ(view->property("contentWidth").toDouble(), 298) << "wrapped, never wider";
    EXPECT_EQ(input->property("lineCount").toInt(), 2);
    EXPECT_FALSE(bar->isVisible());
    for (int i = 0; i < 6; ++i) h.key(Qt::Key_Return);
    h.type("koniec");
    const double text_h = input->property("contentHeight").toDouble();
    // The content is the text plus 20 px of vertical padding, but never less than the view's 94.
    // The bar appears once that sum is greater than 94.
    EXPECT_EQ(view->property("contentHeight").toDouble(), text_h + 20);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(root->property("host_text").toString().count('\n'), 6);
    // Deleting until the text fits removes the bar again.
    for (int i = 0; i < 12; ++i) h.key(Qt::Key_Backspace);
    // Twelve Backspaces take away the six letters of "koniec" and the six line breaks. The wrapped
    // sentence of two lines remains and fits, so the content height returns to its minimum.
    EXPECT_EQ(view->property("contentHeight").toDouble(), 94);
    EXPECT_FALSE(bar->isVisible());
}

// Read only means that keys change nothing, yet the editor still takes focus, moves its caret and
// lets text be selected, by keys as well as through the accessible interface.
TEST(TextEditor, ReadOnlyAndFocusBorder) {
    Harness h;
    QQuickItem* root = h.create_item(kEditor);
    h.show();
    QQuickItem* ro = find_item(root, "ro");
    QQuickItem* editor = find_item(root, "editor");
    QQuickItem* ro_input = find_item(ro, "text_editor_input");
    h.click(ro);
    h.type("xyz");
    EXPECT_EQ(ro->property("text").toString().toStdString(), "Wynik testu");
    h.key(Qt::Key_Home);
    h.key(Qt::Key_Right, Qt::ShiftModifier);
    h.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(ro_input->property("selectedText").toString().toStdString(), "Wy") << "selectable";
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(ro_input);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), "Wynik testu");
    // Positions 2 to 4 of "Wynik testu" hold "nik"; the end, 5, is not included. This replaces the
    // selection made with the keys.
    iface->textInterface()->setSelection(0, 2, 5);
    EXPECT_EQ(ro_input->property("selectedText").toString().toStdString(), "nik");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(find_item(editor, "text_editor_input"))
                     ->state()
                     .readOnly);

    EXPECT_EQ(border(ro), "#b4e925");
    EXPECT_EQ(border(editor), "#2a2f2a");
    h.set_dark(false);
    EXPECT_EQ(border(ro), "#86ad22");
    EXPECT_EQ(rgb(ro, "color"), "#fafbf8");
    EXPECT_EQ(rgb(ro_input, "color"), "#141613");
}

// The change a screen reader is told of: the smallest run replaced, and where letters alike
// leave it several places, the one at the caret.
TEST(TextChange, TheRunReplacedLiesWhereTheCaretSays) {
    // A change holds the start, the number removed and the number inserted. The caret is its
    // position after the edit.
    struct Row {
        const char* name;
        const char* before;
        const char* after;
        int caret;
        qorv_ui::TextChange change;
    };
    // Where several runs fit, the one ending at the caret wins: "aab" to "aaab" with the caret at
    // 2 starts at 1. A caret no run can reach gives the nearest start, so "abccc" with 0 starts at
    // 2. An emoji takes two units and is never split: the two in the last row share their first
    // unit, yet the change starts at 1 and covers both units.
    const Row rows[] = {
        {"typed at the end", "abc", "abcd", 4, {3, 0, 1}},
        {"typed inside", "abc", "axbc", 2, {1, 0, 1}},
        {"typed after the same letter", "aab", "aaab", 2, {1, 0, 1}},
        {"typed before the same letter", "aab", "aaab", 1, {0, 0, 1}},
        {"a mask, typed at 2",
         "\u25cf\u25cf\u25cf\u25cf\u25cf",
         "\u25cf\u25cf\u25cf\u25cf\u25cf\u25cf",
         3,
         {2, 0, 1}},
        {"a mask, pasted at 0", "\u25cf\u25cf", "\u25cf\u25cf\u25cf\u25cf", 2, {0, 0, 2}},
        {"Backspace among the same letters", "aaaa", "aaa", 1, {1, 1, 0}},
        {"Delete at the start", "aaaa", "aaa", 0, {0, 1, 0}},
        {"a caret outside the runs that fit", "abcc", "abccc", 0, {2, 0, 1}},
        {"a word replaced", "ala ma kota", "ala ma psa", 10, {7, 3, 2}},
        {"the whole text replaced", "abc", "xyz", 3, {0, 3, 3}},
        {"an emoji typed after the same", "a\U0001F600", "a\U0001F600\U0001F600", 5, {3, 0, 2}},
        {"a letter into an emoji's place", "a\U0001F600b", "a\U0001F601b", 3, {1, 2, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The strings become QStrings first, so offsets count UTF-16 units and not the bytes of
        // the UTF-8 literals.
        const qorv_ui::TextChange c = qorv_ui::text_change(QString::fromUtf8(row.before),
                                                           QString::fromUtf8(row.after), row.caret);
        EXPECT_EQ(c.start, row.change.start);
        EXPECT_EQ(c.removed, row.change.removed);
        EXPECT_EQ(c.inserted, row.change.inserted);
    }
}

}  // namespace
