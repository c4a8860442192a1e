import QtQuick
import Qorv

// The newest dictations, one 60 px line each with a divider between lines, under a heading
// with the link to the history page; while there are none, a note how to dictate, worded
// after the trigger style.
DashboardCard {
    id: root
    objectName: "recent_card"

    property var main: null

    readonly property var rows: main ? main.recent_dictations : []
    readonly property int row_count: rows && rows.count !== undefined ? rows.count : 0
    readonly property real time_width: main && main.recent_wide_time ? 84 : 42
    readonly property real content_width: width - 40

    // The widest line the rows need with their text cell empty (that text wraps and elides).
    property real rows_min_width: 0
    function measure_rows() {
        let widest = 0
        for (let i = 0; i < row_repeater.count; ++i) {
            const row = row_repeater.itemAt(i)
            if (row) widest = Math.max(widest, row.min_width)
        }
        rows_min_width = widest
    }

    readonly property real heading_width: Math.ceil(heading.implicitWidth)
                                          + Math.ceil(link.implicitWidth)
    readonly property real min_width: Math.max(heading_width, rows_min_width) + 40
    implicitHeight: 18 + heading_row.height + body.height + 18

    Item {
        id: heading_row
        objectName: "recent_heading_row"
        x: 20
        y: 18
        width: root.content_width
        // Its texts keep an 8 px strip free below them.
        height: Math.max(Math.ceil(heading.implicitHeight), Math.ceil(link.implicitHeight)) + 8

        SectionHeading {
            id: heading
            objectName: "recent_heading"
            width: Math.ceil(implicitWidth)
            height: heading_row.height - 8
            text: "Ostatnie dyktowania"
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            id: link
            objectName: "open_history_link"
            x: heading_row.width - width
            width: Math.ceil(implicitWidth)
            height: heading_row.height - 8
            text: "Cała historia →"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: link_touch.containsMouse ? Theme.link_hover : Theme.link
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""

            ClickArea {
                id: link_touch
                objectName: "open_history_link_area"
                anchors.fill: parent
                onActivated: if (root.main) root.main.current_page = 1
            }
        }
    }

    Column {
        id: body
        objectName: "recent_body"
        x: 20
        y: heading_row.y + heading_row.height
        width: root.content_width
        spacing: 0

        Loader {
            active: root.row_count === 0
            visible: active
            width: body.width
            sourceComponent: Text {
                objectName: "recent_empty_note"
                width: body.width
                text: "Jeszcze nic. "
                      + ((root.main ? root.main.dictate_mode : HotkeyMode.Automatic) === HotkeyMode.Toggle
                         ? "Kliknij" : "Przytrzymaj")
                      + " " + (root.main ? root.main.dictate_hotkey_label : "")
                      + " w dowolnym polu tekstowym i powiedz coś."
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.muted_text
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        Repeater {
            id: row_repeater
            model: root.rows
            delegate: RecentDictationRow {
                width: body.width
                time_width: root.time_width
                last: index >= root.row_count - 1
                onMin_widthChanged: Qt.callLater(root.measure_rows)
            }
            onItemAdded: Qt.callLater(root.measure_rows)
            onItemRemoved: Qt.callLater(root.measure_rows)
        }
    }
}
