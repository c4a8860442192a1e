import QtQuick

// A small rounded chip with a monospace label; shows a key combination or a choice. A host that
// gives it less than its natural width gets the label cut with an ellipsis inside it.
Rectangle {
    id: root
    objectName: "choice_chip"

    property string text: ""
    property bool selected: false

    implicitWidth: Math.ceil(label.implicitWidth) + 14
    implicitHeight: 22
    color: selected ? Theme.accent_soft : Theme.chip_bg
    border.width: 1
    border.color: selected ? Theme.accent : Theme.control_border
    radius: 6

    Text {
        id: label
        objectName: "choice_chip_label"
        x: (root.width - width) / 2
        y: (22 - height) / 2
        width: Math.min(implicitWidth, Math.max(0, root.width - 14))
        text: root.text
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.family: Theme.mono_font
        font.pixelSize: 12
        color: Theme.button_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
