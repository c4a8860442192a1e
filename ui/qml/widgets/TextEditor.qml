import QtQuick
import QtQuick.Controls.Basic

// Several lines of word-wrapped text in a rounded box that scrolls vertically.
Rectangle {
    id: root
    objectName: "text_editor"

    property alias text: edit.text
    property bool read_only: false
    // What a screen reader calls the box: the label or hint its host gives it.
    property string accessible_name: ""
    readonly property alias input: edit
    readonly property alias view: view

    implicitWidth: 200
    implicitHeight: 96

    color: Theme.input_bg
    border.width: 1
    border.color: edit.activeFocus ? Theme.focus_border : Theme.control_border
    radius: 8

    Flickable {
        id: view
        objectName: "text_editor_view"
        x: 1
        y: 1
        width: Math.max(0, root.width - 2)
        height: Math.max(0, root.height - 2)
        // The bar lies over the 11 px right margin of the text, so it covers no text.
        readonly property real visible_width: width
        readonly property real visible_height: height
        contentWidth: visible_width
        contentHeight: Math.max(visible_height, edit.contentHeight + 20)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ThemeScrollBar { id: vbar }
        ScrollBar.horizontal: ThemeScrollBar {}

        TextEdit {
            id: edit
            objectName: "text_editor_input"
            x: 11
            y: 9
            width: Math.max(0, view.visible_width - 22)
            height: view.contentHeight
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            color: Theme.text_body
            selectionColor: Theme.accent
            selectedTextColor: Theme.on_accent
            readOnly: root.read_only
            selectByMouse: true
            selectByKeyboard: true
            enabled: true
            // Tab and Shift+Tab go on through the page's fields, as from a one-line field:
            // the box never takes a tab character.
            activeFocusOnTab: true
            Keys.onTabPressed: (event) => root.tab_on(!(event.modifiers & Qt.ShiftModifier))
            Keys.onBacktabPressed: root.tab_on(false)
            // Puts the input in the accessibility tree (TextInputAccessible answers for it).
            Accessible.role: Accessible.EditableText
            Accessible.name: root.accessible_name
            Accessible.readOnly: root.read_only
            Accessible.multiLine: true
        }
    }

    function tab_on(forward) {
        const next = edit.nextItemInFocusChain(forward)
        if (next && next !== edit) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
}
