import QtQuick
import QtQuick.Controls.Basic

// The start page: the greeting with the dictation hint and two badges, after a failed update the
// notice why that version did not start, today's four figures,
// the year's activity grid, the chart of the last seven days and the newest dictations, in one
// scroll view. The sections keep their own heights from the top; the page scrolls in a
// direction only when its sections need more than the window gives them there, and never
// squeezes a section below what it needs.
Item {
    id: page
    objectName: "dashboard_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    readonly property real window_width: main ? main.width : 0
    // The scrollable content's width; the grid's tooltip stays inside it, less the paddings.
    readonly property real viewport_width: scroll.contentWidth

    // The year grid: the cell width from the window width alone, so that the week columns fill
    // the card; the hovered column and cell from the pointer (the pitch includes the gaps).
    readonly property int activity_weeks: Math.max(1, main ? main.activity_weeks : 52)
    readonly property real activity_cell_size:
        Math.max(6, Math.fround((window_width - 372 - 4 * (activity_weeks - 1)) / activity_weeks))
    readonly property int activity_hover_column:
        saturate(Math.floor((activity_card.pointer_x - 30) / (activity_cell_size + 4)))
    readonly property int activity_hover_index: {
        if (!activity_card.pointer_inside) return -1
        const px = activity_card.pointer_x
        const py = activity_card.pointer_y
        if (px < 30) return -1
        const row = Math.floor((py - 22) / 19)
        if (row >= 7 || py < 22) return -1
        return saturate(row + 7 * activity_hover_column)
    }
    // A whole number clamped into the 32-bit range.
    function saturate(v) {
        if (isNaN(v)) return 0
        return Math.max(-2147483648, Math.min(2147483647, v))
    }

    Flickable {
        id: scroll
        objectName: "dashboard_scroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, content.min_width)
        contentHeight: Math.max(height, content.min_height)
        ScrollBar.vertical: ThemeScrollBar { objectName: "dashboard_vertical_bar" }
        ScrollBar.horizontal: ThemeScrollBar { objectName: "dashboard_horizontal_bar" }

        Item {
            id: content
            objectName: "dashboard_content"
            width: scroll.contentWidth
            height: scroll.contentHeight

            readonly property real section_width: width - 72
            readonly property real min_width: Math.max(header.min_width, stat_row.min_width,
                                                       activity_card.min_width,
                                                       bottom_row.min_width,
                                                       notice_slot.min_width) + 72
            readonly property real min_height: header.height + notice_slot.taken
                                               + stat_row.height
                                               + activity_card.height + bottom_row.height + 114

            DashboardHeader {
                id: header
                main: page.main
                x: 36
                y: 30
                width: content.section_width
                height: implicitHeight
            }

            // Only on the start right after an update that did not come up.
            Loader {
                id: notice_slot
                objectName: "update_failure_notice_slot"
                readonly property string text: page.main ? page.main.update_actions.failure_notice : ""
                // The height it takes with its gap below, and its least width.
                readonly property real taken: item ? item.height + 18 : 0
                readonly property real min_width: item ? item.min_width : 0
                x: 36
                y: header.y + header.height + 18
                width: content.section_width
                active: text !== ""
                sourceComponent: UpdateFailureNotice {
                    width: notice_slot.width
                    text: notice_slot.text
                }
            }

            // Four cards at their natural widths, the rest of the row shared out equally.
            Item {
                id: stat_row
                objectName: "dashboard_stat_row"
                x: 36
                y: header.y + header.height + 18 + notice_slot.taken
                width: content.section_width
                height: Math.max(words_card.min_height, speaking_card.min_height,
                                 saved_card.min_height, latency_card.min_height)

                readonly property real natural_width: words_card.min_width
                    + speaking_card.min_width + saved_card.min_width + latency_card.min_width
                readonly property real min_width: natural_width + 3 * 14
                readonly property real share: Math.max(0, width - min_width) / 4

                StatCard {
                    id: words_card
                    width: min_width + stat_row.share
                    height: stat_row.height
                    label: "Słowa dziś"
                    value: page.main ? page.main.words_today_text : ""
                    subtitle: page.main ? page.main.dictations_today_text : ""
                }
                StatCard {
                    id: speaking_card
                    x: words_card.x + words_card.width + 14
                    width: min_width + stat_row.share
                    height: stat_row.height
                    label: "Czas mówienia"
                    value: page.main ? page.main.speaking_time_text : ""
                    subtitle: page.main ? page.main.speaking_average_text : ""
                }
                StatCard {
                    id: saved_card
                    x: speaking_card.x + speaking_card.width + 14
                    width: min_width + stat_row.share
                    height: stat_row.height
                    label: "Zaoszczędzony czas"
                    value: page.main ? page.main.time_saved_text : ""
                    subtitle: "vs pisanie 40 słów/min"
                    accent: true
                }
                StatCard {
                    id: latency_card
                    x: saved_card.x + saved_card.width + 14
                    width: min_width + stat_row.share
                    height: stat_row.height
                    label: "Odpowiedź modelu"
                    value: page.main ? page.main.model_response_text : ""
                    subtitle: "od puszczenia skrótu"
                }
            }

            ActivityCard {
                id: activity_card
                main: page.main
                dashboard: page
                x: 36
                y: stat_row.y + stat_row.height + 18
                width: content.section_width
                height: implicitHeight
            }

            // The chart column is 40 % of what the window leaves beside the sidebar, the
            // paddings and the gap; the recent column takes the rest; both cards as tall as the
            // taller one needs.
            Item {
                id: bottom_row
                objectName: "dashboard_bottom_row"
                x: 36
                y: activity_card.y + activity_card.height + 18
                width: content.section_width
                height: Math.max(chart_card.min_height, recent_card.implicitHeight)

                readonly property real chart_width: Math.max(0, (page.window_width - 316) * 0.4)
                readonly property real min_width: chart_width + 14 + recent_card.min_width

                Item {
                    id: chart_column
                    objectName: "chart_column"
                    width: bottom_row.chart_width
                    height: bottom_row.height
                    WeekChartCard {
                        id: chart_card
                        main: page.main
                        width: chart_column.width
                        height: chart_column.height
                    }
                }
                Item {
                    id: recent_column
                    objectName: "recent_column"
                    x: chart_column.width + 14
                    width: bottom_row.width - x
                    height: bottom_row.height
                    RecentDictationsCard {
                        id: recent_card
                        main: page.main
                        width: recent_column.width
                        height: recent_column.height
                    }
                }
            }
        }
    }
}
