import QtQuick
import QtQuick.Controls.Basic

// Several lines of word-wrapped text in a rounded box that scrolls vertically and keeps the
// caret in view while the user types, pastes or moves it.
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
            // Text the host sets moves the caret too; only the user's caret scrolls the box.
            onCursorRectangleChanged: if (activeFocus && !root.paging) root.follow_caret()
            onActiveFocusChanged: if (activeFocus) root.follow_caret()
            onContentHeightChanged: if (activeFocus && !root.paging) root.follow_caret()
            // The text edit moves the caret by lines only. A page is the box's visible height:
            // caret and text move by it together, so the caret keeps its place in the box.
            Keys.onPressed: (event) => {
                if (event.key !== Qt.Key_PageUp && event.key !== Qt.Key_PageDown) return
                if (event.modifiers & ~(Qt.ShiftModifier | Qt.KeypadModifier)) return
                // Numbers, not the rectangle: that follows the caret as it moves.
                const from = cursorRectangle.y
                const step = event.key === Qt.Key_PageDown ? view.visible_height
                                                           : -view.visible_height
                const at = positionAt(cursorRectangle.x,
                                      from + cursorRectangle.height / 2 + step)
                root.paging = true
                if (event.modifiers & Qt.ShiftModifier)
                    moveCursorSelection(at, TextEdit.SelectCharacters)
                else
                    cursorPosition = at
                view.contentY = Math.min(Math.max(0, view.contentY + cursorRectangle.y - from),
                                         root.scroll_limit())
                root.paging = false
                root.follow_caret()
                event.accepted = true
            }
        }
    }

    function tab_on(forward) {
        const next = edit.nextItemInFocusChain(forward)
        if (next && next !== edit) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    // While a page key moves caret and text together.
    property bool paging: false

    function scroll_limit() {
        return Math.max(0, edit.contentHeight + 20 - view.visible_height)
    }
    // Scrolls the box so that the caret's line lies inside it, 6 px from its edges; on the first
    // or the last line the box shows the text's own margin too. The text's height can change with
    // the caret in one pass, so the limit is taken from it, not from the view's contentHeight.
    // Then the page round the box shows that line as well.
    function follow_caret() {
        const r = edit.cursorRectangle
        const top = r.y < 1 ? 0 : edit.y + r.y - 6
        const bottom = r.y + r.height > edit.contentHeight - 1 ? edit.contentHeight + 20
                                                              : edit.y + r.y + r.height + 6
        let y = view.contentY
        if (top < y)
            y = top
        else if (bottom > y + view.visible_height)
            y = bottom - view.visible_height
        y = Math.min(Math.max(0, y), scroll_limit())
        if (y !== view.contentY)
            view.contentY = y
        FocusView.show_caret(edit)
    }
}
