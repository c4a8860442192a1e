import QtQuick
import QtQuick.Controls.Basic as Controls

// The editor of the mode chosen among the cards. Every value lives in window properties (so
// unsaved edits outlive the page): the name and the instruction are linked both ways, the place
// options write `editor_provider`, and only "Zapisz tryb" stores the mode. Two columns: name,
// instruction and hotkey at the left; processing place, model, privacy note and the save row at
// the right; under them the test output while there is one.
Rectangle {
    id: card
    objectName: "mode_editor_card"

    // The window's root; null: the form shows defaults and clicks do nothing.
    property var main: null
    // The left column's width, from the window's width (never the page's).
    property real left_width: 0

    readonly property int edit_index: main ? main.editor_mode_index : 0
    readonly property int place: main ? main.editor_provider : -1
    readonly property bool capturing: (main ? main.capture_slot : 0) === edit_index + 1
    readonly property real inner_width: width - 40
    readonly property real right_width: columns.width - left_width - 24

    // The provider row at the chosen place; null for none. Reads the list's revision first, so a
    // rebuild of the same length (a renamed provider) reaches the privacy note too.
    readonly property var place_row: {
        const rows = main ? main.provider_rows : null
        if (!rows || typeof rows.get !== "function" || place < 0) return null
        const row = (rows.revision, rows.get(place))
        return row && row.name !== undefined ? row : null
    }
    readonly property string privacy_text: place === -1
        ? "Ten tryb nic nie wysyła. Nagranie i tekst zostają na komputerze."
        : (main && main.offline)
            ? "Tryb offline jest włączony: ten tryb wklei surowy tekst, dopóki go nie wyłączysz (Modele)."
            : (place_row && place_row.local)
                ? "Tekst idzie tylko do modelu na tym komputerze."
                : "Tylko ten tryb wysyła sam tekst (nie nagranie) do " + (place_row ? place_row.name : "")
                  + ". Gdy coś nie zadziała, wklei się surowy tekst."
    // The caption over the test's answer, which also names the answer's box for a screen reader.
    readonly property string test_caption: "TEST NA OSTATNIM DYKTOWANIU"

    // The narrowest the card gets: the fixed left column and the widest right-column cell.
    readonly property real min_width: 40 + left_width + 24 + right_min_width
    readonly property real right_min_width: Math.max(Math.ceil(place_caption.implicitWidth),
                                                     no_ai.min_width, options_min_width,
                                                     picker_part.item ? picker_part.item.min_width : 0,
                                                     save_row.min_width)
    readonly property real options_min_width: {
        void options.count
        let widest = 0
        for (let i = 0; i < options.count; ++i) {
            const row = options.itemAt(i)
            if (row) widest = Math.max(widest, row.min_width)
        }
        return widest
    }

    // Left: everything but the instruction editor, which starts at 170 and takes the rest.
    readonly property real left_min_height: name_caption.height + 8 + 34 + 8 + instruction_caption.height
        + 8 + 170 + 8 + hotkey_row.height + (notice_part.item ? 8 + notice_part.height : 0)
    // Right: the stack, then the filler (8 before and after it) and the save row.
    readonly property real right_min_height: right_stack.height + 8 + 8 + save_row.height
    readonly property real columns_height: Math.max(left_min_height, right_min_height)

    height: 20 + panel.height + 20
    radius: 16
    border.width: 1
    color: Theme.card
    border.color: Theme.card_border

    Column {
        id: panel
        x: 20
        y: 20
        width: card.inner_width
        spacing: 14

        MutedLabel {
            objectName: "mode_editor_heading"
            width: card.inner_width
            text: "EDYCJA TRYBU · " + (card.main ? card.main.editor_name : "")
            font.weight: 500
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Item {
            id: columns
            objectName: "mode_editor_columns"
            width: card.inner_width
            height: card.columns_height

            Column {
                id: left_column
                objectName: "mode_editor_left_column"
                width: card.left_width
                height: columns.height
                spacing: 8

                Caption {
                    id: name_caption
                    objectName: "mode_name_caption"
                    text: "Nazwa"
                }
                TextField {
                    objectName: "mode_name_field"
                    accessible_name: name_caption.text
                    width: Math.max(card.left_width, 60)
                    height: 34
                    text: card.main ? card.main.editor_name : ""
                    onEdited: (text) => { if (card.main) card.main.editor_name = text }
                }
                Caption {
                    id: instruction_caption
                    objectName: "mode_instruction_caption"
                    text: card.main && card.main.editor_no_ai
                        ? "Instrukcja (tryb bez AI jej nie używa)" : "Instrukcja dla modelu"
                }
                TextEditor {
                    id: instruction
                    objectName: "mode_instruction_editor"
                    accessible_name: instruction_caption.text
                    width: card.left_width
                    height: 170 + Math.max(0, columns.height - card.left_min_height)
                    text: card.main ? card.main.editor_instruction : ""
                    Connections {
                        target: instruction.input
                        function onTextChanged() {
                            const main = card.main
                            if (main && main.editor_instruction !== instruction.input.text)
                                main.editor_instruction = instruction.input.text
                        }
                    }
                }
                Item {
                    id: hotkey_row
                    objectName: "mode_hotkey_row"
                    width: card.left_width
                    height: Math.max(hotkey_caption.implicitHeight, 22, change_button.height)

                    Caption {
                        id: hotkey_caption
                        objectName: "mode_hotkey_caption"
                        width: Math.ceil(implicitWidth)
                        height: hotkey_row.height
                        text: "Skrót"
                        verticalAlignment: Text.AlignVCenter
                    }
                    ChoiceChip {
                        id: hotkey_chip
                        objectName: "mode_hotkey_chip"
                        // The room left of "Zmień"; the chip never runs into the right column.
                        readonly property real room: Math.max(14, hotkey_row.width - x - 10 - change_button.width)
                        x: hotkey_caption.width + 10
                        y: (hotkey_row.height - 22) / 2
                        width: Math.min(implicitWidth, room)
                        height: 22
                        selected: card.capturing
                        text: card.capturing ? capture_prompt.fitting(room)
                            : (card.main ? card.main.editor_hotkey_label : "")
                    }
                    // Short of room the prompt shortens, but it always says to press a shortcut;
                    // where "Esc anuluje" has no room, the whole prompt is the chip's tooltip.
                    FontMetrics {
                        id: capture_prompt
                        readonly property string whole: "Naciśnij skrót… (Esc anuluje)"
                        font.family: Theme.mono_font
                        font.pixelSize: 12
                        function fitting(room) {
                            const prompts = [whole, "Naciśnij… (Esc anuluje)", "Naciśnij skrót…"]
                            for (const p of prompts)
                                if (Math.ceil(advanceWidth(p)) + 14 <= room) return p
                            return "Naciśnij…"
                        }
                    }
                    MouseArea {
                        objectName: "mode_hotkey_prompt_tip"
                        x: hotkey_chip.x
                        y: hotkey_chip.y
                        width: hotkey_chip.width
                        height: hotkey_chip.height
                        // Only then: it takes the chip's hover.
                        visible: shortened
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                        readonly property bool shortened:
                            card.capturing && hotkey_chip.text !== capture_prompt.whole
                        Controls.ToolTip.visible: containsMouse && shortened
                        Controls.ToolTip.text: capture_prompt.whole
                        Controls.ToolTip.delay: 500
                    }
                    TextButton {
                        id: change_button
                        objectName: "mode_hotkey_change_button"
                        x: hotkey_chip.x + hotkey_chip.width + 10
                        width: implicitWidth
                        text: "Zmień"
                        onClicked: {
                            const main = card.main
                            if (!main) return
                            // Kept within the int range.
                            const slot = Math.min(main.editor_mode_index + 1, 2147483647)
                            main.capture_slot = slot
                            main.hotkey_capture(slot)
                        }
                    }
                    Item {
                        objectName: "mode_hotkey_row_spacer"
                        x: change_button.x + change_button.width + 10
                        width: Math.max(0, hotkey_row.width - x)
                        height: hotkey_row.height
                    }
                }
                Loader {
                    id: notice_part
                    active: !!card.main && card.main.capture_notice !== ""
                    visible: active
                    sourceComponent: MutedLabel {
                        objectName: "modes_notice_line"
                        width: card.left_width
                        text: card.main ? card.main.capture_notice : ""
                        color: Theme.amber
                        wrapMode: Text.Wrap
                    }
                }
            }

            Item {
                id: right_column
                objectName: "mode_editor_right_column"
                x: card.left_width + 24
                width: card.right_width
                height: columns.height

                Column {
                    id: right_stack
                    width: right_column.width
                    spacing: 8

                    Caption {
                        id: place_caption
                        objectName: "mode_place_caption"
                        width: right_column.width
                        text: "Gdzie przetwarzać"
                    }

                    Rectangle {
                        id: no_ai
                        objectName: "no_ai_option"
                        readonly property bool chosen: card.place === -1
                        readonly property real min_width: 12 + 14 + 10 + Math.ceil(no_ai_title.implicitWidth)
                            + 10 + no_ai_note.width + 12
                        width: right_column.width
                        height: 40
                        radius: 10
                        border.width: 1
                        color: chosen ? Theme.accent_faint : "transparent"
                        border.color: chosen ? Theme.accent_border : Theme.card_border

                        Item {
                            objectName: "no_ai_option_mark_cell"
                            x: 12
                            width: 14
                            height: 40
                            Rectangle {
                                objectName: "no_ai_option_mark"
                                y: 13
                                width: 14
                                height: 14
                                radius: 7
                                color: "transparent"
                                border.width: no_ai.chosen ? 4 : 1.5
                                border.color: no_ai.chosen ? Theme.accent : Theme.muted_text
                            }
                        }
                        Text {
                            id: no_ai_title
                            objectName: "no_ai_option_title"
                            x: 36
                            width: Math.max(Math.ceil(implicitWidth), no_ai_note.x - 10 - x)
                            height: 40
                            text: "Bez AI · tylko słownik"
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.text_body
                            verticalAlignment: Text.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text === ""
                        }
                        MutedLabel {
                            id: no_ai_note
                            objectName: "no_ai_option_note"
                            x: no_ai.width - 12 - width
                            width: Math.ceil(implicitWidth)
                            height: 40
                            text: "najszybciej, zawsze lokalnie"
                            verticalAlignment: Text.AlignVCenter
                        }
                        // No hover look: only the choice changes the option.
                        ClickArea {
                            objectName: "no_ai_option_touch"
                            anchors.fill: parent
                            hoverEnabled: false
                            onActivated: if (card.main) card.main.editor_provider = -1
                        }
                    }

                    Repeater {
                        id: options
                        model: card.main ? card.main.provider_rows : []
                        delegate: PlaceOptionRow {
                            main: card.main
                            width: right_column.width
                        }
                    }

                    Loader {
                        id: picker_part
                        active: card.place >= 0
                        visible: active
                        sourceComponent: ModeModelPicker {
                            main: card.main
                            width: right_column.width
                        }
                    }

                    Loader {
                        active: card.place >= 0 && !!card.main && card.main.provider_models_status !== ""
                        visible: active
                        sourceComponent: MutedLabel {
                            objectName: "mode_model_status_line"
                            width: right_column.width
                            text: card.main ? card.main.provider_models_status : ""
                            wrapMode: Text.Wrap
                        }
                    }

                    Text {
                        objectName: "mode_privacy_note"
                        width: right_column.width
                        text: card.privacy_text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.muted_text
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text === ""
                    }
                }

                Item {
                    objectName: "mode_editor_right_spacer"
                    y: right_stack.height + 8
                    width: right_column.width
                    height: Math.max(0, save_row.y - 8 - y)
                }

                Item {
                    id: save_row
                    objectName: "mode_save_row"
                    // The status keeps at least its own width; the buttons follow it at the right.
                    readonly property real min_width: Math.ceil(status_metrics.advanceWidth)
                        + (delete_part.item ? 8 + delete_part.item.width : 0)
                        + (test_part.item ? 8 + test_part.item.width : 0) + 8 + save_button.width
                    readonly property real save_x: Math.max(width, min_width) - save_button.width
                    readonly property real test_x: test_part.item ? save_x - 8 - test_part.item.width : save_x
                    readonly property real delete_x: delete_part.item ? test_x - 8 - delete_part.item.width : test_x
                    y: right_column.height - height
                    width: right_column.width
                    height: 32

                    TextMetrics { id: status_metrics; font: save_status.font; text: save_status.text }
                    MutedLabel {
                        id: save_status
                        objectName: "mode_save_status_label"
                        width: Math.max(Math.ceil(status_metrics.advanceWidth), save_row.delete_x - 8)
                        height: 32
                        text: card.main ? card.main.editor_saved_text : ""
                        verticalAlignment: Text.AlignVCenter
                    }
                    Loader {
                        id: delete_part
                        active: card.edit_index > 0
                        visible: active
                        x: save_row.delete_x
                        sourceComponent: TextButton {
                            objectName: "mode_delete_button"
                            width: implicitWidth
                            text: "Usuń tryb"
                            onClicked: if (card.main) card.main.delete_mode(card.main.editor_mode_index)
                        }
                    }
                    Loader {
                        id: test_part
                        active: card.place >= 0
                        visible: active
                        x: save_row.test_x
                        sourceComponent: TextButton {
                            objectName: "mode_test_button"
                            width: implicitWidth
                            text: "Testuj tryb"
                            onClicked: if (card.main) card.main.test_mode()
                        }
                    }
                    TextButton {
                        id: save_button
                        objectName: "mode_save_button"
                        x: save_row.save_x
                        width: implicitWidth
                        primary: true
                        text: "Zapisz tryb"
                        onClicked: if (card.main) card.main.save_mode()
                    }
                }
            }
        }

        Loader {
            active: !!card.main && card.main.editor_test_result !== ""
            visible: active
            sourceComponent: MutedLabel {
                objectName: "mode_test_status_line"
                width: card.inner_width
                text: card.test_caption
                font.weight: 500
            }
        }
        Loader {
            active: !!card.main && card.main.editor_test_result !== ""
            visible: active
            sourceComponent: TextEditor {
                objectName: "mode_test_result"
                // A screen reader names the box after the caption above it.
                accessible_name: card.test_caption
                width: card.inner_width
                height: 190
                read_only: true
                text: card.main ? card.main.editor_test_result : ""
            }
        }
    }

    // The editor's captions: 13 px, medium, in the body colour.
    component Caption: Text {
        width: card.left_width
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 500
        color: Theme.text_body
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
