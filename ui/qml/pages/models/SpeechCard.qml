import QtQuick

// The card "Rozpoznawanie mowy": its head with the two column titles, one row per installed
// speech model (or the hint while there is none), a divider and the foot with the speech
// model's status line and the way to the catalog. Height it is given beyond its contents stays
// empty below the foot.
Rectangle {
    id: card
    objectName: "speech_card"

    property var main: null
    // "Więcej modeli w katalogu" was clicked: the page opens the catalog.
    signal catalog_requested()

    readonly property var rows: main ? main.speech_model_rows : null
    readonly property int row_count: rows && rows.count !== undefined ? rows.count : 0
    readonly property real inner_width: width - 40

    // What the cards row reads: the widest cell + the 40 px side paddings, and the height the
    // contents need at the width the card has.
    readonly property real head_width: Math.ceil(heading.implicitWidth) + 90 + 90 + 100 + 3 * 14
    readonly property real hint_width: hint_part.item ? Math.ceil(hint_part.item.implicitWidth) : 0
    readonly property real foot_width: Math.ceil(foot_label.implicitWidth) + 8
                                       + more_button.implicitWidth
    // The status line wraps (an error may name a long path): it asks no more than the head.
    readonly property real min_width:
        Math.max(head_width, row_widths.min_width, hint_width, Math.min(foot_width, head_width)) + 40
    readonly property real pref_width:
        Math.max(head_width, row_widths.pref_width, hint_width, foot_width) + 40
    readonly property real need: 6 + body.implicitHeight + 12

    color: Theme.card
    border.width: 1
    border.color: Theme.card_border
    radius: 16

    RowWidths {
        id: row_widths
        repeater: row_repeater
    }

    Column {
        id: body
        objectName: "speech_card_body"
        x: 20
        y: 6
        width: card.inner_width
        spacing: 0

        // The titles stand over the rows' meter columns: the same widths, the same gaps.
        Item {
            id: head
            objectName: "speech_card_head"
            width: body.width
            height: Math.max(Math.ceil(heading.implicitHeight),
                             Math.ceil(accuracy_label.implicitHeight)) + 28

            SectionHeading {
                id: heading
                objectName: "speech_heading"
                y: 14
                width: Math.max(0, head.width - 322)
                height: head.height - 28
                text: "Rozpoznawanie mowy"
                verticalAlignment: Text.AlignVCenter
            }
            MutedLabel {
                id: accuracy_label
                objectName: "accuracy_column_label"
                x: head.width - 100 - 14 - 90 - 14 - 90
                y: 14
                width: 90
                height: head.height - 28
                text: "Dokładność"
                verticalAlignment: Text.AlignVCenter
            }
            MutedLabel {
                objectName: "speed_column_label"
                x: head.width - 100 - 14 - 90
                y: 14
                width: 90
                height: head.height - 28
                text: "Szybkość"
                verticalAlignment: Text.AlignVCenter
            }
        }

        Repeater {
            id: row_repeater
            model: card.rows
            delegate: ModelRow {
                main: card.main
                width: body.width
                onMin_widthChanged: row_widths.later()
                onPref_widthChanged: row_widths.later()
            }
            onItemAdded: row_widths.later()
            onItemRemoved: row_widths.later()
        }

        Loader {
            id: hint_part
            active: card.row_count === 0
            visible: active
            width: body.width
            sourceComponent: Text {
                objectName: "speech_models_empty_hint"
                width: body.width
                text: "Żaden model mowy nie jest jeszcze pobrany. Otwórz katalog."
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.muted_text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        Divider {
            objectName: "speech_card_divider"
            width: body.width
            height: 1
        }

        Item {
            id: foot
            objectName: "speech_card_foot"
            width: body.width
            height: 12 + Math.max(Math.ceil(foot_label.implicitHeight), 32)

            MutedLabel {
                id: foot_label
                objectName: "speech_card_foot_label"
                y: 12
                width: Math.max(0, foot.width - 8 - more_button.width)
                height: foot.height - 12
                text: card.main ? card.main.asr_status_text : ""
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
            }
            TextButton {
                id: more_button
                objectName: "more_models_button"
                x: foot.width - width
                y: 12
                width: implicitWidth
                height: 32
                text: "Więcej modeli w katalogu"
                onClicked: card.catalog_requested()
            }
        }
    }
}
