import QtQuick

// The start page's word on an update that did not come up, shown by the start right after it:
// an amber badge and the settings page's sentence with its reason, wrapped.
Rectangle {
    id: root
    objectName: "update_failure_notice"

    property string text: ""
    // The badge and the paddings; the message wraps down to nothing.
    readonly property real min_width: 18 + badge.width + 14 + 14

    height: Math.max(message.implicitHeight, 22) + 28
    radius: 16
    border.width: 1
    border.color: Theme.card_border
    color: Theme.amber_soft

    Badge {
        id: badge
        x: 18
        y: 14 + Math.max(root.height - 28 - 22, 0) / 2
        tone: 3
        dot: true
        text: "Aktualizacja"
    }
    Text {
        id: message
        objectName: "update_failure_notice_text"
        x: 18 + badge.width + 14
        y: 14
        width: Math.max(0, root.width - x - 14)
        height: root.height - 28
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
