import QtQuick

// The card of one history entry: time and timings, mode, fix count, the recording player, the
// copy button with its short confirmation, "Popraw" or the raw/final toggle, the text (plain,
// or the styled diff of the dictionary's changes) and the correction editor.
Rectangle {
    id: card
    objectName: "history_entry_card"

    // The row: its roles are the entry's fields.
    property var entry: null
    // Where open editors are kept by entry_key (the page); null: the editor cannot open.
    property var editors: null
    property bool copied: false
    property bool show_raw: false
    property bool playing: false
    // A card made again for an entry whose editor is open takes up the text typed so far.
    property string edit_text: editors !== null && editors.editor_open(key)
        ? editors.editor_text(key) : ""
    readonly property string key: entry ? entry.entry_key : ""
    readonly property bool editing: editors !== null
        && (editors.editors_revision, editors.editor_open(key))

    signal copy()
    signal play()
    signal stop()
    signal save_correction(string edited)

    // Only these three tests, so 22 takes "poprawek" as 12 does.
    function fix_count_text(n) {
        return n + (n === 1 ? " poprawka ze słownika"
            : n < 5 ? " poprawki ze słownika" : " poprawek ze słownika")
    }
    function open_editor() {
        if (!editors || !entry) return
        edit_text = entry.text
        editors.open_editor(key, edit_text)
    }
    function close_editor() {
        if (editors) editors.close_editor(key)
    }

    height: column.height + 32
    color: Theme.card
    border.width: 1
    border.color: Theme.card_border
    radius: 16

    Timer {
        objectName: "history_copy_timer"
        interval: 1400
        running: card.copied
        onTriggered: card.copied = false
    }

    Column {
        id: column
        objectName: "history_card_column"
        x: 18
        y: 16
        width: Math.max(0, card.width - 36)
        spacing: 10

        // The badges and the buttons share one line while both fit with the buttons' widest
        // labels ("Zatrzymaj", "Skopiowano", "Pokaż surowy"), so a click never moves them; short
        // of that, the buttons take a line of their own under the badges, still at the right.
        Item {
            id: header
            objectName: "history_card_header"
            width: column.width
            height: one_line ? 32 : lead_height + 10 + 32

            readonly property real fix_width: fix_part.item ? 10 + fix_part.item.implicitWidth : 0
            readonly property real lead_width: meta.width + 10 + mode_badge.implicitWidth + fix_width
            readonly property real buttons_widest:
                (player_part.active ? button_metrics.widest("Odsłuchaj", "Zatrzymaj") + 44 + 10 : 0)
                + Math.max(button_metrics.widest("Kopiuj", "") + 24,
                           button_metrics.widest("Skopiowano", "") + 44)
                + (fix_button_part.active ? button_metrics.widest("Popraw", "") + 24 + 10 : 0)
                + (toggle_part.active ? button_metrics.widest("Pokaż surowy", "Pokaż wynik") + 24 + 10 : 0)
            readonly property bool one_line: lead_width + 10 + buttons_widest <= width
            readonly property real lead_height: one_line ? 32 : 22
            readonly property real buttons_y: one_line ? 0 : lead_height + 10
            // The buttons as they are now, from the right edge.
            readonly property real toggle_x: width - (toggle_part.active ? toggle_part.width : 0)
            readonly property real fix_button_x: toggle_x
                - (fix_button_part.active ? fix_button_part.width + (toggle_part.active ? 10 : 0) : 0)
            readonly property real copy_x: fix_button_x - copy_button.width
                - (fix_button_part.active || toggle_part.active ? 10 : 0)
            readonly property real player_x: copy_x - (player_part.active ? 10 + player_part.width : 0)

            FontMetrics {
                id: button_metrics
                font.pixelSize: 12
                font.weight: 500
                function widest(a, b) {
                    return Math.ceil(Math.max(advanceWidth(a), b === "" ? 0 : advanceWidth(b)))
                }
            }

            Text {
                id: meta
                objectName: "history_card_meta"
                width: Math.min(Math.ceil(implicitWidth), header.width)
                height: header.lead_height
                text: card.entry ? card.entry.time + " · " + card.entry.meta : ""
                textFormat: Text.PlainText
                font.family: Theme.mono_font
                font.pixelSize: 12
                color: Theme.muted_text
                verticalAlignment: Text.AlignVCenter
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            // A long mode name is cut inside its badge; the full name stays its accessible text.
            Badge {
                id: mode_badge
                objectName: "history_mode_badge"
                x: meta.width + 10
                y: (header.lead_height - 22) / 2
                width: Math.max(0, Math.min(implicitWidth, header.width - x - header.fix_width))
                text: card.entry ? card.entry.mode_label : ""
                tone: card.entry && card.entry.mode_tone !== 0 ? 2 : 0
            }
            Loader {
                id: fix_part
                active: card.entry !== null && card.entry.fixes > 0
                visible: active
                x: mode_badge.x + mode_badge.width + 10
                y: (header.lead_height - 22) / 2
                sourceComponent: Badge {
                    objectName: "history_editor_part1"
                    tone: 1
                    text: card.fix_count_text(card.entry.fixes)
                }
            }
            Item {
                objectName: "history_card_spacer"
                x: header.one_line ? header.lead_width + 10 : 0
                y: header.buttons_y
                width: Math.max(0, header.player_x - 10 - x)
                height: 32
            }
            Loader {
                id: player_part
                active: card.entry !== null && card.entry.has_recording
                visible: active
                x: header.player_x
                y: header.buttons_y
                sourceComponent: ActionButton {
                    objectName: "history_editor_part3"
                    readonly property string player_icon: card.playing ? "stop" : "play"
                    readonly property string player_label: card.playing ? "Zatrzymaj" : "Odsłuchaj"
                    icon: player_icon
                    icon_part: "history_editor_part2"
                    text: player_label
                    // Read once: a click stops what plays or starts this entry.
                    onClicked: card.playing ? card.stop() : card.play()
                }
            }
            ActionButton {
                id: copy_button
                objectName: "history_copy_button"
                readonly property string copy_icon: card.copied ? "check" : ""
                readonly property string copy_label: card.copied ? "Skopiowano" : "Kopiuj"
                x: header.copy_x
                y: header.buttons_y
                width: implicitWidth
                icon: copy_icon
                icon_part: "history_editor_part4"
                text: copy_label
                // The row sets `copied` once the text is on the clipboard.
                onClicked: card.copy()
            }
            Loader {
                id: fix_button_part
                active: card.entry !== null && !card.editing && !card.entry.ai
                visible: active
                x: header.fix_button_x
                y: header.buttons_y
                sourceComponent: TextButton {
                    objectName: "history_editor_part5"
                    text: "Popraw"
                    onClicked: card.open_editor()
                }
            }
            Loader {
                id: toggle_part
                active: card.entry !== null && card.entry.ai
                visible: active
                x: header.toggle_x
                y: header.buttons_y
                sourceComponent: TextButton {
                    objectName: "history_editor_part6"
                    readonly property string toggle_label: card.show_raw ? "Pokaż wynik" : "Pokaż surowy"
                    text: toggle_label
                    onClicked: card.show_raw = !card.show_raw
                }
            }
        }

        Loader {
            active: card.entry !== null && !card.editing && !card.entry.has_diff
            visible: active
            width: column.width
            sourceComponent: Text {
                objectName: "history_editor_part7"
                width: column.width
                text: card.show_raw ? card.entry.raw : card.entry.text
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.text_body
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }
        Loader {
            active: card.entry !== null && !card.editing && card.entry.has_diff
            visible: active
            width: column.width
            // Built from escaped words; the one styled text of the pages. No Accessible here:
            // it stays out of what a screen reader walks.
            sourceComponent: Text {
                objectName: "history_editor_part8"
                width: column.width
                text: card.entry.diff
                textFormat: Text.StyledText
                font.pixelSize: 15
                color: Theme.text_body
                wrapMode: Text.Wrap
            }
        }
        Loader {
            active: card.editing
            visible: active
            width: column.width
            height: 110
            sourceComponent: TextEditor {
                id: editor
                objectName: "history_editor_part9"
                // A screen reader names the box after the button that opened it.
                accessible_name: "Popraw"
                width: column.width
                height: 110
                text: card.edit_text
                Connections {
                    target: editor.input
                    function onTextChanged() {
                        card.edit_text = editor.input.text
                        if (card.editors) card.editors.keep_editor_text(card.key, card.edit_text)
                    }
                }
            }
        }
        Loader {
            active: card.editing
            visible: active
            width: column.width
            sourceComponent: Row {
                objectName: "history_editor_part10"
                width: column.width
                height: 32
                spacing: 8
                TextButton {
                    objectName: "history_editor_save"
                    primary: true
                    text: "Zapisz poprawkę"
                    onClicked: {
                        // The handler trims; the text goes as typed.
                        card.save_correction(card.edit_text)
                        card.close_editor()
                    }
                }
                TextButton {
                    objectName: "history_editor_cancel"
                    text: "Anuluj"
                    onClicked: card.close_editor()
                }
                Text {
                    objectName: "history_editor_hint"
                    height: 32
                    text: "Zmienione nazwy zaproponuję do słownika."
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.muted_text
                    verticalAlignment: Text.AlignVCenter
                    maximumLineCount: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text === ""
                }
            }
        }
        Loader {
            active: card.entry !== null && !card.editing && card.entry.ai
            visible: active
            width: column.width
            sourceComponent: Text {
                objectName: "history_editor_part11"
                width: column.width
                text: "Powiedziałeś: „" + card.entry.raw + "”"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.muted_text
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }
        Loader {
            active: card.entry !== null && !card.editing && !card.entry.ai && card.entry.fixes > 0
            visible: active
            width: column.width
            sourceComponent: Text {
                objectName: "history_editor_part12"
                width: column.width
                text: "Model usłyszał: " + (card.entry.heard !== "" ? card.entry.heard : card.entry.raw)
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.muted_text
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }
    }
}
