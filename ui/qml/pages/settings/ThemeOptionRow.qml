import QtQuick

// One theme card of "Wygląd": a miniature window in the colours of the theme it stands for,
// whatever theme is active, and the theme's name. A click switches the program to that theme.
Rectangle {
    id: root
    objectName: "theme_option_row"

    required property bool dark
    required property string label
    signal chosen(bool dark)

    readonly property bool selected: Theme.dark === dark
    // The card's own need: 16 + the wider of its title and the preview's fixed inner spacing.
    readonly property int preferred_width: 16 + Math.max(Math.ceil(title.implicitWidth), 17)

    height: 104
    radius: 12
    color: Theme.input_bg
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.accent : Theme.card_border

    // The preview keeps its option's colours; these are the two themes' window colours as
    // literals because they must not follow the active theme.
    Rectangle {
        id: preview
        objectName: "theme_option_preview"
        x: 8
        y: 8
        width: root.width - 16
        height: 58
        radius: 8
        border.width: 1
        border.color: root.dark ? "#232723" : "#e3e6df"
        color: root.dark ? "#0b0c0b" : "#f4f5f1"

        Rectangle {
            id: side
            objectName: "theme_option_side"
            x: 6
            y: 6
            width: preview.width * 0.22
            height: 46
            radius: 4
            color: root.dark ? "#131513" : "#e6e8e3"
        }
        Item {
            id: column
            x: 6 + side.width + 5
            y: 6
            width: Math.max(0, preview.width - 17 - side.width)
            height: 46
            Rectangle {
                objectName: "theme_option_bar1"
                width: column.width * 0.6
                height: 8
                radius: 3
                color: root.dark ? "#2a2f2a" : "#d3d6cf"
            }
            Rectangle {
                objectName: "theme_option_bar2"
                y: 12
                width: column.width * 0.35
                height: 8
                radius: 3
                color: root.dark ? "#b4e925" : "#141613"
            }
        }
    }

    Text {
        id: title
        objectName: "theme_option_title"
        x: 8
        y: 74
        width: root.width - 16
        height: root.height - 74 - 8
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 500
        color: Theme.text_body
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    ClickArea {
        anchors.fill: parent
        hoverEnabled: false
        onActivated: root.chosen(root.dark)
    }
}
