import QtQuick

// The activity card: its heading row and the year grid, one cell per day in week columns
// (Monday on top) with the month names above and four weekday names at the left, and the
// day's tooltip while the pointer rests on a day of the year. The cell width and the hovered
// day are the page's own properties; this card hands the page the pointer.
DashboardCard {
    id: root
    objectName: "activity_card"

    property var main: null
    property Item dashboard: null

    readonly property bool pointer_inside: pointer.containsMouse
    readonly property real pointer_x: pointer.mouseX
    readonly property real pointer_y: pointer.mouseY

    readonly property real cell_size: dashboard ? dashboard.activity_cell_size : 6
    readonly property real pitch: cell_size + 4
    readonly property int hover_index: dashboard ? dashboard.activity_hover_index : -1

    readonly property real min_width: title_width + Math.ceil(range_caption.implicitWidth) + 40
    readonly property real title_width: Math.max(Math.ceil(heading.implicitWidth),
                                                 Math.ceil(total_caption.implicitWidth))
    implicitHeight: 18 + heading_row.height + 14 + 151 + 18

    Item {
        id: heading_row
        objectName: "activity_heading_row"
        x: 20
        y: 18
        width: root.width - 40
        height: Math.max(title_block.height, range_caption.height)

        Item {
            id: title_block
            objectName: "activity_title_block"
            width: root.title_width
            height: heading.height + 3 + total_caption.height
            SectionHeading {
                id: heading
                objectName: "activity_heading"
                height: Math.ceil(implicitHeight)
                text: "Aktywność"
            }
            MutedLabel {
                id: total_caption
                objectName: "activity_total_caption"
                y: heading.height + 3
                height: Math.ceil(implicitHeight)
                text: root.main ? root.main.activity_total_text : ""
            }
        }
        MutedLabel {
            id: range_caption
            objectName: "activity_range_caption"
            x: heading_row.width - width
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            text: root.main ? root.main.activity_range_text : ""
        }
    }

    // 22 px month band, then seven rows of 15 px cells 4 px apart; the tooltip may reach above it.
    Item {
        id: grid
        objectName: "activity_grid"
        x: 20
        y: heading_row.y + heading_row.height + 14
        width: root.width - 40
        height: 151

        Repeater {
            model: root.main ? root.main.activity_month_labels : []
            delegate: Text {
                required property string label
                required property int week
                objectName: "activity_month_label"
                x: 30 + week * root.pitch
                y: 0
                text: label
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.muted_text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        Repeater {
            model: ["Pn", "", "Śr", "", "Pt", "", "Nd"]
            delegate: Text {
                required property string modelData
                required property int index
                objectName: "activity_weekday_label"
                x: 0
                y: 22 + index * 19 + (15 - height) / 2
                text: modelData
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.muted_text
                // Every other day goes unnamed on the grid; a blank is nothing to read.
                Accessible.ignored: text === ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The role `color` would hide the Rectangle's own: the cell reads its roles as model.*.
        Repeater {
            model: root.main ? root.main.activity_day_cells : []
            delegate: Rectangle {
                objectName: "activity_day_cell"
                x: 30 + Math.floor(index / 7) * root.pitch
                y: 22 + (index % 7) * 19
                width: root.cell_size
                height: 15
                radius: 3
                color: model.color
                border.width: index === root.hover_index && model.date_text !== "" ? 1 : 0
                border.color: Theme.text_body
            }
        }

        MouseArea {
            id: pointer
            objectName: "activity_pointer_area"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }

        Loader {
            id: tooltip_slot
            // The hovered row while it is a day of the year; cells outside it show nothing.
            readonly property var row: {
                const cells = root.main ? root.main.activity_day_cells : null
                const i = root.hover_index
                if (!cells || cells.revision === undefined || i < 0 || i >= cells.count)
                    return null
                const r = (cells.revision, cells.get(i))
                return r.date_text !== "" ? r : null
            }
            readonly property int column: Math.floor(root.hover_index / 7)
            readonly property int weekday: ((root.hover_index % 7) + 7) % 7
            readonly property real anchor_x: 30 + column * root.pitch + root.cell_size * 0.5
            readonly property real inner_width: root.dashboard ? root.dashboard.viewport_width - 112 : grid.width
            active: row !== null
            visible: active
            x: item ? Math.max(0, Math.min(anchor_x - item.width / 2, inner_width - item.width)) : 0
            y: item ? 22 + weekday * 19 - item.height - 6 : 0
            sourceComponent: ActivityTooltip {
                date_text: tooltip_slot.row ? tooltip_slot.row.date_text : ""
                count_text: tooltip_slot.row ? tooltip_slot.row.count_text : ""
            }
        }
    }
}
