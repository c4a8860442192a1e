import QtQuick

// One of today's figures under the dashboard's header: a caption, the figure and a line under
// it. The row gives its width and height; `min_width` and `min_height` are what its texts need,
// since none of them wraps.
DashboardCard {
    id: root
    objectName: "stat_card"

    property string label: ""
    property string value: ""
    property string subtitle: ""
    property bool accent: false

    readonly property real min_width: Math.max(Math.ceil(label_text.implicitWidth),
                                               Math.ceil(value_text.implicitWidth),
                                               Math.ceil(subtitle_text.implicitWidth)) + 36
    readonly property real min_height: label_text.height + value_text.height
                                       + subtitle_text.height + 44

    Text {
        id: label_text
        objectName: "stat_card_label"
        x: 18
        y: 18
        width: root.width - 36
        height: Math.ceil(implicitHeight)
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.muted_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        id: value_text
        objectName: "stat_card_value"
        x: 18
        y: label_text.y + label_text.height + 4
        width: root.width - 36
        height: Math.ceil(implicitHeight)
        text: root.value
        textFormat: Text.PlainText
        font.family: Theme.display_font
        font.pixelSize: 34
        font.weight: 600
        color: root.accent ? Theme.link : Theme.text_strong
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        id: subtitle_text
        objectName: "stat_card_subtitle"
        x: 18
        y: value_text.y + value_text.height + 4
        width: root.width - 36
        height: Math.ceil(implicitHeight)
        text: root.subtitle
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.faint_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
