import QtQuick

// One editable global hotkey of "Skróty": its caption and a key chip; a click on the chip asks
// for the next key combination, and the chip says "Naciśnij…" until the logic has taken it.
Item {
    id: root
    objectName: "hotkey_row"

    required property string label
    required property real action_id
    // The window's capture_slot and the two hotkey labels.
    property int capture_slot: 0
    property string dictate_label: ""
    property string read_label: ""
    signal capture(int slot)

    readonly property bool capturing: Math.abs(capture_slot - action_id) < 1e-6
    readonly property string key_text: capturing ? "Naciśnij…"
        : Math.abs(action_id - 1) < 1e-6 ? dictate_label : read_label

    height: Math.max(22, Math.ceil(caption.implicitHeight))

    Text {
        id: caption
        objectName: "hotkey_row_label"
        width: Math.max(Math.ceil(implicitWidth), root.width - chip.width - 8)
        height: root.height
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    ChoiceChip {
        id: chip
        objectName: "hotkey_row_chip"
        // A long label keeps its width; the chip then runs past the row's end.
        x: Math.max(Math.ceil(caption.implicitWidth) + 8, root.width - width)
        y: (root.height - 22) / 2
        width: implicitWidth
        height: 22
        text: root.key_text
        selected: root.capturing

        ClickArea {
            anchors.fill: parent
            hoverEnabled: false
            // Toward zero as an int, as the slot numbers are.
            onActivated: root.capture(Math.trunc(root.action_id))
        }
    }
}
