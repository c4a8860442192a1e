import QtQuick
import QtQuick.Layouts
import Qorv

// A settings row: a label on the left, an on/off switch on the right. A click on the switch or
// its label flips `on` and reports it; a change from the host moves the knob silently.
Item {
    id: root
    objectName: "toggle_switch"

    property string label: ""
    property bool on: false
    signal toggled(bool value)

    implicitWidth: Math.ceil(label_text.implicitWidth) + 52
    implicitHeight: Math.max(22, Math.ceil(wrapped.contentHeight))
    Layout.minimumWidth: longest_word() + 52
    Layout.minimumHeight: 22
    Layout.fillWidth: true

    FontMetrics { id: metrics; font: label_text.font }

    Text {
        id: label_text
        objectName: "toggle_switch_label"
        width: Math.max(0, root.width - 52)
        height: root.height
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    // Measures the label's wrapped height at the row's width without depending on the row's height.
    Text {
        id: wrapped
        visible: false
        width: label_text.width
        text: label_text.text
        font: label_text.font
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        Accessible.ignored: true
    }

    Rectangle {
        id: track
        objectName: "toggle_switch_track"
        x: root.width - 40
        y: (root.height - 22) / 2
        width: 40
        height: 22
        radius: 11
        color: root.on ? Theme.accent : Theme.track

        Rectangle {
            id: knob
            objectName: "toggle_switch_knob"
            x: root.on ? 21 : 3
            y: 3
            width: 16
            height: 16
            radius: 8
            color: root.on ? Theme.on_accent : Theme.knob_off
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.Linear } }
        }
    }

    // The whole row, label and track, takes the click.
    ClickArea {
        objectName: "toggle_switch_area"
        anchors.fill: parent
        hoverEnabled: false
        onActivated: {
            PropertyWriter.write(root, "on", !root.on)
            root.toggled(root.on)
        }
    }

    function longest_word() {
        let widest = 0
        for (const word of label.split(/\s+/))
            widest = Math.max(widest, metrics.advanceWidth(word))
        return Math.ceil(widest)
    }
}
