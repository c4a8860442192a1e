import QtQuick

// One row of the history list: the day heading on the first entry of a day, then the entry's
// card. It hands the card's actions to the window with the row's index at the moment of the
// click.
Item {
    id: row
    objectName: "history_row"

    required property int index
    required property string day_label
    required property string raw
    required property string heard
    required property string meta
    required property string mode_label
    required property string diff
    required property string text
    required property string time
    required property real fixes
    required property int mode_tone
    required property bool ai
    required property bool has_recording
    required property bool has_diff
    required property string entry_key

    property var main: null
    // The page, which keeps the open editors (HistoryPage).
    property var editors: null

    height: column.height + 14

    Column {
        id: column
        width: Math.max(0, row.width - 12)
        spacing: 10

        Loader {
            active: row.day_label !== ""
            visible: active
            width: column.width
            sourceComponent: MutedLabel {
                objectName: "history_row_extra_text"
                width: column.width
                text: row.day_label
                font.weight: 500
                maximumLineCount: 1
            }
        }
        HistoryEntryCard {
            id: card
            width: column.width
            entry: row
            editors: row.editors
            playing: row.main !== null && row.main.playing_recording === row.index
            // Confirmed only when the text got there: a failed copy shows nothing.
            onCopy: {
                if (!row.main) return
                row.main.copy_entry(row.index)
                if (row.main.entry_copied) card.copied = true
            }
            onPlay: if (row.main) row.main.play_recording(row.index)
            onStop: if (row.main) row.main.stop_playback()
            onSave_correction: (edited) => {
                if (row.main) row.main.correction_learned(row.index, edited)
            }
        }
    }
}
