import QtQuick
import Qorv
import QtQuick.Layouts

// One value out of a list: a bar with the current choice and a chevron; a click opens the list.
Rectangle {
    id: root
    objectName: "dropdown"

    property var options: []
    property int current_index: -1
    property string current_value: ""
    signal picked(string value)

    // The list this drop-down has open, if any.
    property var open_popup: null

    readonly property string shown_text: current_value !== "" ? current_value
        : (option_list.revision, current_index >= 0 && current_index < option_list.count)
            ? option_list.text(current_index) : ""
    readonly property int label_preferred: Math.ceil(full_metrics.advanceWidth)
    readonly property int label_minimum: Math.ceil(Math.min(full_metrics.advanceWidth, ellipsis_metrics.advanceWidth))

    implicitWidth: label_preferred + 38
    implicitHeight: 34
    Layout.minimumWidth: label_minimum + 38
    Layout.fillWidth: true

    color: touch.containsMouse ? Theme.button_hover : Theme.input_bg
    border.width: 1
    border.color: Theme.control_border
    radius: 8

    OptionList { id: option_list; source: root.options }
    TextMetrics { id: full_metrics; font: label.font; text: root.shown_text }
    TextMetrics { id: ellipsis_metrics; font: label.font; text: "…" }

    Text {
        id: label
        objectName: "dropdown_label"
        x: 10
        width: Math.max(0, root.width - 38)
        height: root.height
        text: root.shown_text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    Item {
        id: chevron_cell
        objectName: "dropdown_chevron"
        x: root.width - 8 - 14
        width: 14
        height: root.height
        Icon {
            name: "chev"
            width: 14
            height: 14
            y: (root.height - 14) / 2
            colour: Theme.muted_text
        }
    }

    ClickArea {
        id: touch
        anchors.fill: parent
        onActivated: root.open_list()
    }

    Component {
        id: popup_component
        DropdownPopup {}
    }

    // A list left open while its window is resized or moved would stay where it was, away from
    // its bar and over other controls: it closes instead.
    Connections {
        target: root.open_popup ? root.Window.window : null
        function onWidthChanged() { root.close_list() }
        function onHeightChanged() { root.close_list() }
        function onXChanged() { root.close_list() }
        function onYChanged() { root.close_list() }
    }

    function close_list() {
        const open = open_popup
        open_popup = null
        if (open) open.close()
    }

    function open_list() {
        const popup = popup_component.createObject(root, { dropdown: root })
        const old = open_popup
        if (old) {
            open_popup = null
            old.close()
        }
        open_popup = popup
        popup.open()
    }
}
