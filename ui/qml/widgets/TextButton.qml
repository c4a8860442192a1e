import QtQuick

// The ordinary button of the pages, in the ordinary or the primary (accent) look. Its natural
// width is the label's plus 12 px on each side; most places keep it, some set their own.
// A double click is one click (ClickArea).
Rectangle {
    id: root
    objectName: "text_button"

    property string text: ""
    property bool primary: false
    signal clicked()

    readonly property bool hovered: touch.containsMouse

    implicitWidth: Math.ceil(label.implicitWidth) + 24
    implicitHeight: 32
    radius: 9
    border.width: 1
    color: primary ? (hovered ? Theme.accent_hover : Theme.accent)
        : (hovered ? Theme.button_hover : Theme.button_bg)
    border.color: primary ? Theme.accent : Theme.control_border

    Text {
        id: label
        objectName: "text_button_label"
        x: (root.width - width) / 2
        height: 32
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: 500
        color: root.primary ? Theme.on_accent : Theme.button_text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    ClickArea {
        id: touch
        anchors.fill: parent
        onActivated: root.clicked()
    }
}
