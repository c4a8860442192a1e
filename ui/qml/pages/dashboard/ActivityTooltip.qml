import QtQuick

// The hovered day of the year grid: its date over its count, on a fill inverted against the
// page, with a soft shadow. The shadow is painted here (a blurred canvas fill) because the
// shader effects draw nothing under the software renderer the program uses without the GPU.
Item {
    id: root
    objectName: "activity_tooltip"

    property string date_text: ""
    property string count_text: ""

    readonly property real line_width: Math.max(Math.ceil(date_line.implicitWidth),
                                                Math.ceil(count_line.implicitWidth))
    readonly property real date_height: Math.ceil(date_line.implicitHeight)
    readonly property real count_height: Math.ceil(count_line.implicitHeight)
    width: line_width + 40
    height: date_height + count_height + 25

    Canvas {
        id: shadow
        objectName: "activity_tooltip_shadow"
        readonly property int blur: 8
        readonly property int margin: 2 * blur
        // The shape is filled with the tooltip's own colour (the shadow takes the fill's alpha);
        // the rectangle above covers it.
        readonly property color fill: Theme.tooltip_bg
        onFillChanged: requestPaint()
        x: -margin
        y: -margin
        width: root.width + 2 * margin
        height: root.height + 2 * margin
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = fill
            ctx.shadowColor = Qt.rgba(0, 0, 0, 0x4d / 255)
            ctx.shadowBlur = blur
            ctx.shadowOffsetX = 0
            ctx.shadowOffsetY = 0
            ctx.beginPath()
            ctx.roundedRect(margin, margin, root.width, root.height, 8, 8)
            ctx.fill()
        }
    }

    Rectangle {
        objectName: "activity_tooltip_fill"
        anchors.fill: parent
        radius: 8
        color: Theme.tooltip_bg
    }

    // The 12 px the box has beyond its lines' padding go half to each line, centred in it.
    Text {
        id: date_line
        objectName: "activity_tooltip_date"
        x: 10
        y: 6
        width: root.width - 20
        height: root.date_height + 6
        text: root.date_text
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: 600
        color: Theme.tooltip_text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        id: count_line
        objectName: "activity_tooltip_count"
        x: 10
        y: date_line.y + date_line.height + 1
        width: root.width - 20
        height: root.count_height + 6
        text: root.count_text
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.tooltip_note
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
