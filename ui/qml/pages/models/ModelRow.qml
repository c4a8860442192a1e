import QtQuick

// One installed speech model: a divider, then the main line (the name with the "Aktywny" badge
// while it is the model in use, the maker · size · "lokalnie" under it, the accuracy and speed
// meters under the card's column titles and the action cell with "Użyj" or the self-test), then
// the running task's progress note or, once nothing runs, the stored message.
Item {
    id: row
    objectName: "model_row"

    // The row's roles; `id` is read as model.id, the one role named like a QML attribute.
    required property var model
    required property string name
    required property string author
    required property string size_text
    required property string progress_text
    required property string message
    required property real progress
    required property real quality
    required property real speed
    required property bool active
    required property bool downloading

    property var main: null

    readonly property bool shows_result: !downloading && message !== ""

    // Main line: text column, two 90 px meter columns and the 100 px action column, 14 apart.
    readonly property real fixed_cells: 90 + 90 + 100 + 3 * 14
    readonly property real name_width: Math.ceil(name_text.implicitWidth)
    readonly property real name_line_width:
        name_width + (badge_part.item ? 8 + badge_part.item.implicitWidth : 0)
    readonly property real name_line_height:
        Math.max(Math.ceil(name_text.implicitHeight), active ? 22 : 0)
    readonly property real text_column_width:
        Math.max(name_line_width, Math.ceil(subtitle.implicitWidth))
    readonly property real text_column_height:
        name_line_height + 3 + Math.ceil(subtitle.implicitHeight)
    readonly property real main_line_height: Math.max(text_column_height, 5, 32) + 28

    // Short of room the name and the line under it are cut with "…" (whole in their tooltips)
    // and the message wraps, breaking a word longer than the row, so the row asks no more than
    // its fixed cells and the note; the card's head keeps it readable.
    WordMetrics { id: message_metrics; font.pixelSize: 12 }
    readonly property real note_width: note_part.item ? note_part.item.text_width : 0
    readonly property real min_width: Math.max(fixed_cells, note_width)
    readonly property real pref_width: Math.max(text_column_width + fixed_cells, note_width,
        shows_result ? message_metrics.line_width(message) : 0)

    height: 1 + main_line_height + (note_part.item ? note_part.item.height : 0)
            + (result_part.item ? result_part.item.height : 0)

    Divider {
        objectName: "model_row_divider"
        width: row.width
        height: 1
    }

    Item {
        id: main_line
        objectName: "model_row_main_line"
        y: 1
        width: row.width
        height: row.main_line_height

        Item {
            id: text_column
            objectName: "model_row_text_column"
            y: 14
            width: Math.max(0, row.width - row.fixed_cells)
            height: row.main_line_height - 28

            Item {
                objectName: "model_row_name_line"
                width: text_column.width
                height: row.name_line_height

                Text {
                    id: name_text
                    objectName: "model_row_name"
                    width: Math.min(row.name_width, Math.max(0, text_column.width
                        - (badge_part.item ? 8 + badge_part.item.implicitWidth : 0)))
                    height: parent.height
                    text: row.name
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: 600
                    color: Theme.text_body
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text === ""
                    TextTip {}
                }
                Loader {
                    id: badge_part
                    active: row.active
                    visible: active
                    x: name_text.width + 8
                    sourceComponent: Badge {
                        objectName: "model_row_active_badge"
                        tone: 1
                        text: "Aktywny"
                    }
                }
            }

            MutedLabel {
                id: subtitle
                objectName: "model_row_subtitle"
                y: row.name_line_height + 3
                width: text_column.width
                height: Math.ceil(implicitHeight)
                // All four pieces always, so an empty maker still leaves its separator.
                text: row.author + " · " + row.size_text + " · lokalnie"
                font.family: Theme.mono_font
                elide: Text.ElideRight
                maximumLineCount: 1
                TextTip {}
            }
        }

        MeterBar {
            objectName: "model_row_accuracy_meter"
            x: row.width - 100 - 14 - 90 - 14 - 90
            y: 14 + Math.max(0, (row.main_line_height - 28 - 5) / 2)
            width: 90
            height: 5
            value: row.quality
        }
        MeterBar {
            objectName: "model_row_speed_meter"
            x: row.width - 100 - 14 - 90
            y: 14 + Math.max(0, (row.main_line_height - 28 - 5) / 2)
            width: 90
            height: 5
            value: row.speed
        }

        Item {
            id: action_column
            objectName: "model_row_action_column"
            x: row.width - 100
            y: 14
            width: 100
            height: row.main_line_height - 28

            Loader {
                active: !row.active
                visible: active
                y: (action_column.height - 32) / 2
                sourceComponent: ModelRowButton {
                    objectName: "model_row_use_button"
                    text: "Użyj"
                    busy: row.downloading
                    onClicked: if (row.main) row.main.use_model(row.model.id)
                }
            }
            Loader {
                active: row.active
                visible: active
                y: (action_column.height - 32) / 2
                sourceComponent: ModelRowButton {
                    objectName: "model_row_test_button"
                    text: row.downloading ? "Testuję…" : "Testuj"
                    busy: row.downloading
                    onClicked: if (row.main) row.main.test_model(row.model.id)
                }
            }
        }
    }

    // The running download's or self-test's line and its progress bar.
    Loader {
        id: note_part
        active: row.downloading
        visible: active
        y: 1 + row.main_line_height
        width: row.width
        sourceComponent: Item {
            objectName: "model_row_note"
            readonly property real text_width: Math.ceil(note_text.implicitWidth)
            width: row.width
            height: Math.ceil(note_text.implicitHeight) + 6 + 6 + 12

            MutedLabel {
                id: note_text
                objectName: "model_row_note_text"
                width: parent.width
                height: Math.ceil(implicitHeight)
                text: row.progress_text
                font.family: Theme.mono_font
            }
            Rectangle {
                objectName: "model_row_progress_track"
                y: note_text.height + 6
                width: parent.width
                height: 6
                radius: 3
                color: Theme.track

                Rectangle {
                    objectName: "model_row_progress_fill"
                    width: row.progress * parent.width
                    height: 6
                    radius: 3
                    color: Theme.accent
                }
            }
        }
    }

    // The last message stored for the model, such as its self-test's outcome.
    Loader {
        id: result_part
        active: row.shows_result
        visible: active
        y: 1 + row.main_line_height
        width: row.width
        sourceComponent: Item {
            objectName: "model_row_test_result"
            width: row.width
            height: Math.ceil(result_text.implicitHeight) + 10

            MutedLabel {
                id: result_text
                objectName: "model_row_test_result_text"
                width: parent.width
                text: row.message
                wrapMode: Text.Wrap
            }
        }
    }
}
