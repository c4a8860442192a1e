import QtQuick
import Qorv

// How the dictation hotkey acts: one chip per option, 6 px apart; the chip at `selected_index`
// is highlighted. A click selects its chip and reports the index.
Row {
    id: root
    objectName: "hotkey_mode_choice"

    property var options: []
    property int selected_index: -1
    signal selected_changed(int index)

    spacing: 6
    height: 32

    Repeater {
        model: root.options
        delegate: Rectangle {
            id: chip
            objectName: "hotkey_mode_option"
            required property string modelData
            required property int index
            readonly property bool selected: root.selected_index === index

            width: Math.ceil(label.implicitWidth) + 24
            height: 32
            radius: 9
            border.width: 1
            border.color: selected ? Theme.accent : Theme.control_border
            color: selected ? Theme.accent_soft : Theme.button_bg

            Text {
                id: label
                objectName: "hotkey_mode_option_label"
                x: 12
                y: (32 - height) / 2
                text: chip.modelData
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: 500
                color: Theme.text_body
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    // Keeps the host's link on the index, as the switches keep theirs.
                    PropertyWriter.write(root, "selected_index", chip.index)
                    root.selected_changed(chip.index)
                }
            }
        }
    }
}
