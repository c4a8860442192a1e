import QtQuick

// One catalog entry as a card of the page's grid: the name with its state badges, author and
// size, the note, two ratings and a line, then either the running download or the status line
// and the buttons. Everything follows the row, the category and the card width as they change;
// a row changed in place keeps the card and its parts, so a press on a button survives it.
Rectangle {
    id: card
    objectName: "catalog_entry_row"

    // Given by the page; null leaves every click without effect.
    property var main: null
    property real card_width: 0

    required property int index
    required property string id
    required property string name
    required property string author
    required property string note
    required property string size_text
    required property string message
    required property string progress_text
    required property real progress
    required property real quality
    required property real speed
    required property bool active
    required property bool downloading
    required property bool has_sample
    required property bool downloaded
    required property bool is_new
    required property bool resumable
    required property bool unpacking

    readonly property int category: main ? main.catalog_category : 0
    readonly property real inner_width: card_width - 36

    // The buttons come back where "Anuluj" was when the download ends, a moment the user does not
    // choose: a click meant for "Anuluj" must not start the download again, so they take no
    // click for the system's double-click time. (A double click's second click never acts.)
    Timer {
        id: settle
        interval: Qt.styleHints.mouseDoubleClickInterval
    }
    onDownloadingChanged: if (!downloading) settle.restart()

    // Placed by the page's grid view, three to a line.
    width: card_width
    height: 262
    radius: 16
    border.width: 1
    border.color: active ? Theme.accent_border : Theme.card_border
    color: Theme.card

    // The note takes what the other cells and the spacings leave of the 226 px inside.
    readonly property real note_height: {
        const bottom = downloading ? progress_part.height : status_part.height + actions_part.height
        const cells = downloading ? 6 : 7
        return Math.max(0, 226 - title_row.height - subtitle.height - rating_row.height - 1
                        - bottom - 10 * (cells - 1))
    }

    // The cells top-down, 10 apart; the empty bar of a card without buttons keeps its spacing.
    Item {
        x: 18
        y: 18
        width: card.inner_width

        Row {
            id: title_row
            objectName: "catalog_title_row"
            spacing: 8
            // The badges keep their natural width; the name gets the rest.
            readonly property real badges_width:
                (active_badge.item ? active_badge.item.width + 8 : 0)
                + (downloaded_badge.item ? downloaded_badge.item.width + 8 : 0)
                + (new_badge.item ? new_badge.item.width + 8 : 0)

            Text {
                id: name_text
                objectName: "catalog_card_name"
                width: Math.max(0, card.inner_width - title_row.badges_width)
                height: title_row.badges_width > 0 ? Math.max(implicitHeight, 22) : implicitHeight
                text: card.name
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: 600
                color: Theme.text_body
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            Loader {
                id: active_badge
                active: card.active
                visible: active
                sourceComponent: Badge { objectName: "catalog_active_badge"; tone: 1; text: "Używasz" }
            }
            Loader {
                id: downloaded_badge
                active: card.downloaded && !card.active
                visible: active
                sourceComponent: Badge { objectName: "catalog_downloaded_badge"; tone: 0; text: "Pobrany" }
            }
            Loader {
                id: new_badge
                active: card.is_new && !card.downloaded
                visible: active
                sourceComponent: Badge { objectName: "catalog_new_badge"; tone: 4; text: "Nowy" }
            }
        }

        // Cut at the card's edge without "…".
        MutedLabel {
            id: subtitle
            objectName: "catalog_card_subtitle"
            y: title_row.height + 10
            width: card.inner_width
            text: card.author + " · " + card.size_text
            font.family: Theme.mono_font
            maximumLineCount: 1
            clip: true
        }

        Text {
            id: note_text
            objectName: "catalog_card_note"
            y: subtitle.y + subtitle.height + 10
            width: card.inner_width
            height: card.note_height
            text: card.note
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondary_text
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }

        Item {
            id: rating_row
            objectName: "catalog_rating_row"
            y: note_text.y + note_text.height + 10
            width: card.inner_width
            height: quality_label.implicitHeight

            // A row narrower than its parts first narrows both bars, down to half, then cuts
            // the longer label, then both, with "…".
            readonly property real quality_text: Math.ceil(quality_label.implicitWidth)
            readonly property real speed_text: Math.ceil(speed_label.implicitWidth)
            readonly property real over:
                Math.max(0, quality_text + speed_text + 128 - width)
            readonly property real bar_width: 48 - Math.min(over, 48) / 2
            readonly property real label_cap: {
                const room = quality_text + speed_text - Math.max(0, over - 48)
                const shorter = Math.min(quality_text, speed_text)
                return shorter * 2 > room ? Math.max(0, room / 2) : room - shorter
            }

            MutedLabel {
                id: quality_label
                objectName: "catalog_quality_label"
                width: Math.min(rating_row.quality_text, rating_row.label_cap)
                elide: Text.ElideRight
                height: rating_row.height
                text: card.category === 0 ? "Dokładność" : "Jakość"
                verticalAlignment: Text.AlignVCenter
            }
            MeterBar {
                objectName: "catalog_quality_bar"
                x: quality_label.width + 8
                y: (rating_row.height - 5) / 2
                width: rating_row.bar_width
                height: 5
                value: card.quality
            }
            MutedLabel {
                id: speed_label
                objectName: "catalog_speed_label"
                // At the right end; where the row is too narrow, right after the first bar
                // and its spacer, as the row's box packs its cells at their minimum.
                x: Math.max(rating_row.width - rating_row.bar_width - 8 - width,
                            quality_label.width + 8 + rating_row.bar_width + 16)
                width: Math.min(rating_row.speed_text, rating_row.label_cap)
                elide: Text.ElideRight
                height: rating_row.height
                text: "Szybkość"
                verticalAlignment: Text.AlignVCenter
            }
            MeterBar {
                objectName: "catalog_speed_bar"
                x: speed_label.x + speed_label.width + 8
                y: (rating_row.height - 5) / 2
                width: rating_row.bar_width
                height: 5
                value: card.speed
            }
        }

        Divider {
            id: divider
            y: rating_row.y + rating_row.height + 10
            width: card.inner_width
            height: 1
        }

        Loader {
            id: progress_part
            y: divider.y + 11
            active: card.downloading
            visible: active
            width: card.inner_width
            sourceComponent: CatalogDownloadProgress {
                main: card.main
                entry_id: card.id
                progress_text: card.progress_text
                progress: card.progress
                unpacking: card.unpacking
                downloaded: card.downloaded
            }
        }

        Loader {
            id: status_part
            y: divider.y + 11
            active: !card.downloading
            visible: active
            width: card.inner_width
            sourceComponent: Text {
                objectName: "catalog_status_line"
                width: card.inner_width
                height: Math.min(implicitHeight, 32)
                text: card.message !== "" ? card.message
                    : card.downloaded ? (card.category === 2 ? "Pobrany. W Trybach wybierz „Wbudowany”."
                                                             : "Gotowy do użycia.")
                    : card.category === 0 ? "Jeszcze nie testowany na Twoim głosie."
                    : card.category === 2 ? "Działa w całości na tym komputerze."
                    : "Posłuchaj próbki, zanim pobierzesz."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondary_text
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        Loader {
            id: actions_part
            y: status_part.y + status_part.height + 10
            active: !card.downloading
            visible: active
            width: card.inner_width
            sourceComponent: CatalogEntryActions {
                main: card.main
                entry_id: card.id
                category: card.category
                active: card.active
                has_sample: card.has_sample
                downloaded: card.downloaded
                resumable: card.resumable
                settling: settle.running
            }
        }
    }
}
