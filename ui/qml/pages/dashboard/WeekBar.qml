import QtQuick

// One day of the weekly chart: its bar standing 20 px above the bottom of the bars area, the
// count above the bar and the weekday under it. Today's bar (the last) is in the accent.
Item {
    id: root
    objectName: "week_bar"

    required property int index
    required property string label
    required property string count_text
    required property real value

    property real pitch: 0
    property real area_height: 0
    property bool today: false

    readonly property real bar_height: Math.max(4, value * (area_height - 44))

    x: index * pitch
    width: pitch - 10
    height: area_height

    Rectangle {
        objectName: "week_bar_rect"
        y: root.area_height - 20 - root.bar_height
        width: root.width
        height: root.bar_height
        radius: 6
        color: root.today ? Theme.accent : Theme.chart_bar
    }
    Text {
        objectName: "week_bar_count"
        y: root.area_height - 20 - root.bar_height - 18
        width: root.width
        text: root.count_text
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.muted_text
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        objectName: "week_bar_label"
        y: root.area_height - 15
        width: root.width
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.faint_text
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
