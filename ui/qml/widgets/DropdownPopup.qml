import QtQuick
import Qorv
import QtQuick.Controls.Basic

// The list a drop-down opens right under itself; made anew for every opening, dropped on close.
Popup {
    id: root
    objectName: "dropdown_popup"

    property Item dropdown: null

    readonly property int row_count: option_list.count
    readonly property real list_width: width - 8

    x: 0
    y: (dropdown ? dropdown.height : 0) + 4
    width: Math.max(dropdown ? dropdown.width : 0, 170)
    height: Math.min(row_count * 32 + 8, 296)
    padding: 0
    margins: 0
    focus: false
    modal: false
    // The second press of a double click on the bar leaves the list it opened.
    closePolicy: ClickGesture.repeat ? Popup.NoAutoClose : Popup.CloseOnPressOutside
    onClosed: {
        if (dropdown && dropdown.open_popup === root) dropdown.open_popup = null
        root.destroy()
    }

    OptionList { id: option_list; source: root.dropdown ? root.dropdown.options : [] }

    background: Rectangle {
        objectName: "dropdown_frame"
        color: Theme.card
        border.width: 1
        border.color: Theme.control_border
        radius: 10
        // A click that ends inside the list but on no row closes it too.
        MouseArea {
            anchors.fill: parent
            onReleased: root.close()
        }
    }

    contentItem: Item {
        ListView {
            id: list
            objectName: "dropdown_list"
            x: 4
            y: 4
            width: root.width - 8
            height: root.height - 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            orientation: ListView.Vertical
            // Rows exist for the view and two rows beyond it, whatever the length of the list.
            cacheBuffer: 64
            // Rows are made once the list stands in its place, so none takes a stale hover.
            model: root.opened ? root.row_count : 0
            Accessible.role: Accessible.List
            Accessible.name: ""
            ScrollBar.vertical: ThemeScrollBar {}
            delegate: DropdownOptionRow {
                popup: root
                text: (option_list.revision, option_list.text(index))
            }
        }
    }

    // A click on a row: write the choice, tell the user, then close. Written the way C++ writes,
    // so a host's binding on either property stays and later moves the drop-down again.
    function pick(row, text) {
        const d = dropdown
        if (!d) return
        PropertyWriter.write(d, "current_index", row)
        PropertyWriter.write(d, "current_value", text)
        d.picked(text)
        if (!dropdown) return
        const open = d.open_popup
        d.open_popup = null
        if (open) open.close()
    }
}
