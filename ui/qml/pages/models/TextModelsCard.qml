import QtQuick

// The card "Modele tekstowe": every configured language-model provider with its place or key,
// its connection state and its cost, the way to the settings page where they are edited, and a
// note on local text models.
Rectangle {
    id: card
    objectName: "text_models_card"

    property var main: null
    // How the subtitle of a provider with a saved key names the system's key store.
    property string key_saved_text: ""

    readonly property real inner_width: width - 40

    WordMetrics { id: note_metrics; font: note.font }
    readonly property real min_width: Math.max(
        Math.ceil(heading.implicitWidth) + keys_button.implicitWidth, row_widths.min_width,
        note_metrics.longest_word(note.text)) + 40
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
        objectName: "text_models_card_body"
        x: 20
        y: 6
        width: card.inner_width
        spacing: 0

        Item {
            id: head
            objectName: "text_models_card_head"
            width: body.width
            height: Math.max(Math.ceil(heading.implicitHeight), 32) + 28

            SectionHeading {
                id: heading
                objectName: "text_models_heading"
                y: 14
                width: Math.max(0, head.width - keys_button.width)
                height: head.height - 28
                text: "Modele tekstowe"
                verticalAlignment: Text.AlignVCenter
            }
            TextButton {
                id: keys_button
                objectName: "keys_button"
                x: head.width - width
                y: 14
                width: implicitWidth
                height: 32
                text: "Klucze i dostawcy"
                // The settings page edits keys and providers; the catalog's tab stays as it was.
                onClicked: if (card.main) card.main.current_page = 6
            }
        }

        Repeater {
            id: row_repeater
            model: card.main ? card.main.provider_rows : null
            delegate: ProviderStatusRow {
                width: body.width
                record: (card.main.provider_rows.revision, card.main.provider_rows.get(index))
                key_saved_text: card.key_saved_text
                onMin_widthChanged: row_widths.later()
                onPref_widthChanged: row_widths.later()
            }
            onItemAdded: row_widths.later()
            onItemRemoved: row_widths.later()
        }

        Item {
            objectName: "local_model_note_box"
            width: body.width
            height: 6 + Math.ceil(note.implicitHeight)

            MutedLabel {
                id: note
                objectName: "local_model_note"
                y: 6
                width: parent.width
                text: "Lokalny model tekstowy (np. Bielik) działa przez Ollama albo LM Studio: "
                      + "zainstaluj, pobierz model i wybierz „Lokalnie” w trybie."
                wrapMode: Text.WordWrap
            }
        }
    }
}
