import QtQuick
import QtQuick.Layouts

// One line of editable text in a rounded box; scrolls sideways to keep the caret 10 px inside,
// and the page round it follows the caret.
Rectangle {
    id: root
    objectName: "text_field"

    property alias text: input.text
    property string placeholder: ""
    // What a screen reader calls the input: its hint, or the label a host puts above it.
    property string accessible_name: placeholder
    property int input_type: 0
    property bool bare: false
    property real min_width: 60
    signal edited(string text)

    // x of the input inside the box.
    property real scroll_x: 10
    readonly property real text_width: Math.ceil(input.contentWidth)
    readonly property alias input: input

    implicitWidth: min_width
    implicitHeight: 34
    Layout.minimumWidth: min_width
    Layout.minimumHeight: 34
    Layout.fillWidth: true

    color: bare ? "transparent" : Theme.input_bg
    border.width: bare ? 0 : 1
    border.color: input.activeFocus ? Theme.focus_border : Theme.control_border
    radius: 8

    // Clips to the inside of the border; the text never reaches the rounded corners.
    Item {
        id: clip_area
        x: root.border.width
        y: root.border.width
        width: Math.max(0, root.width - 2 * root.border.width)
        height: 34 - 2 * root.border.width
        clip: true

        Loader {
            active: root.text === ""
            x: 10 - clip_area.x
            y: -clip_area.y
            sourceComponent: Text {
                objectName: "text_field_hint"
                width: Math.max(0, root.width - 20)
                height: 34
                text: root.placeholder
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.faint_text
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        TextInput {
            id: input
            objectName: "text_field_input"
            x: root.scroll_x - clip_area.x
            y: -clip_area.y
            width: Math.max(root.width - 20, isNaN(root.text_width) ? 0 : root.text_width)
            height: 34
            echoMode: root.input_type === 1 ? TextInput.Password : TextInput.Normal
            font.pixelSize: root.input_type === 1 ? 8 : 13
            font.letterSpacing: root.input_type === 1 ? 1 : 0
            color: Theme.text_body
            selectionColor: Theme.accent
            selectedTextColor: Theme.on_accent
            verticalAlignment: TextInput.AlignVCenter
            horizontalAlignment: TextInput.AlignLeft
            autoScroll: false
            selectByMouse: true
            readOnly: false
            enabled: true
            activeFocusOnTab: true
            // Puts the input in the accessibility tree (TextInputAccessible answers for it). A
            // password input takes no text role here: the toolkit's own text events would
            // carry the key to every listener.
            Accessible.role: root.input_type === 1 ? Accessible.NoRole : Accessible.EditableText
            Accessible.name: root.accessible_name
            onTextEdited: root.edited(text)
            // Text the host sets moves the caret too; only the user's caret scrolls the field.
            onCursorRectangleChanged: if (activeFocus) root.follow_caret(cursorRectangle.x)
            onActiveFocusChanged: if (activeFocus) root.follow_caret(cursorRectangle.x)
        }
    }

    // Keeps the caret 10 px inside the box, and the box's line in the page round it.
    function follow_caret(cx) {
        if (scroll_x + cx < 10)
            scroll_x = 10 - cx
        else if (scroll_x + cx > width - 10)
            scroll_x = width - 10 - cx
        FocusView.show_caret(input)
    }
}
