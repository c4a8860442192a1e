import QtQuick

// The chart of the last seven days: a heading row and the bars area, which takes the card's
// height beyond its heading (at least 170 px). The bars' slots follow the window width.
DashboardCard {
    id: root
    objectName: "chart_card"

    property var main: null

    readonly property real heading_height: Math.max(heading.height, caption.height)
    readonly property real min_height: 18 + heading_height + 14 + 170 + 18

    Item {
        id: heading_row
        objectName: "chart_heading_row"
        x: 20
        y: 18
        width: root.width - 40
        height: root.heading_height
        SectionHeading {
            id: heading
            objectName: "chart_heading"
            height: Math.ceil(implicitHeight)
            text: "Ostatnie 7 dni"
        }
        MutedLabel {
            id: caption
            objectName: "chart_caption"
            x: heading_row.width - width
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            text: "na dzień"
        }
    }

    Item {
        id: bars
        objectName: "chart_bars"
        x: 20
        y: heading_row.y + heading_row.height + 14
        width: root.width - 40
        height: Math.max(170, root.height - y - 18)

        // The slot pitch of seven bars 10 px apart across the bars area.
        readonly property real pitch: (width + 10) / 7

        Repeater {
            id: bar_repeater
            model: root.main ? root.main.week_bars : []
            delegate: WeekBar {
                pitch: bars.pitch
                area_height: bars.height
                today: index === bar_repeater.count - 1
            }
        }
    }
}
