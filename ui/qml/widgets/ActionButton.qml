import QtQuick

// The push button with an optional icon before its one-line label, in the outlined look or, with
// `primary`, the filled one. As wide as its content unless the place sets a width; the content
// is then centred, and where the width is less than the content's the label is cut with "…".
// Where a place has no room for the label at all, `icon_only` shows just the icon.
// A double click is one click (ClickArea).
Rectangle {
    id: root
    objectName: "action_button"

    property string text: ""
    // An icon name; empty: no icon cell.
    property string icon: ""
    // The objectName of the icon part, which exists only while `icon` is set.
    property string icon_part: "action_button_icon"
    property bool primary: false
    // Only the icon, centred; the label stays, at no width, as the button's name for a screen
    // reader. Without an icon the label shows as usual.
    property bool icon_only: false
    signal clicked()

    readonly property bool hovered: touch.containsMouse
    readonly property color label_colour: primary ? Theme.on_accent : Theme.button_text
    readonly property int label_width: Math.ceil(label.implicitWidth)
    // 12 px padding on each side, and the 14 px icon cell with 6 px before the label.
    readonly property int content_width: label_width + (icon !== "" ? 44 : 24)
    readonly property bool label_hidden: icon_only && icon !== ""
    // The width of what shows: the content, or the icon cell with its paddings.
    readonly property int shown_width: label_hidden ? 38 : content_width

    implicitWidth: shown_width
    implicitHeight: 32
    radius: 9
    border.width: 1
    color: primary ? (hovered ? Theme.accent_hover : Theme.accent)
        : (hovered ? Theme.button_hover : Theme.button_bg)
    border.color: primary ? Theme.accent : Theme.control_border

    Row {
        id: content
        objectName: "action_button_content"
        x: Math.max(0, (root.width - root.shown_width) / 2)
        y: (root.height - 32) / 2
        height: 32
        leftPadding: 12
        rightPadding: 12
        spacing: 6

        Loader {
            active: root.icon !== ""
            visible: active
            width: 14
            height: 32
            sourceComponent: Item {
                objectName: root.icon_part
                width: 14
                height: 32
                Icon {
                    y: 9
                    width: 14
                    height: 14
                    name: root.icon
                    stroke_width: 1.8
                    colour: root.label_colour
                }
            }
        }
        Text {
            id: label
            objectName: "action_button_label"
            width: root.label_hidden ? 0
                : Math.min(root.label_width,
                           Math.max(0, root.width - root.content_width + root.label_width))
            clip: root.label_hidden
            height: 32
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: 500
            color: root.label_colour
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }

    ClickArea {
        id: touch
        anchors.fill: parent
        onActivated: root.clicked()
    }
}
