import QtQuick
import QtQuick.Controls.Basic
import Qorv

// Page 4, the reader ("Varnel"): a text read on demand, a preview of the voice, the installed
// voices, the five sound sliders, the reader's switches and its processor cores. Every value
// lives in the main window: the page shows it, writes a change back and reports it. Only the
// typed text lives here, and it is gone when the page is left.
Item {
    id: page
    objectName: "reader_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    // The scroll viewport: the page, or the content's minimum where that is larger.
    readonly property real viewport_width: scroll.contentWidth
    // Four tiles a line: the voice card's inner width less three gaps of 12.
    readonly property real voice_tile_width: (viewport_width - 148) / 4
    // The sound card's column follows the window's width (less the sidebar, the page's padding
    // and the row's gap, halved), not the page's; the behaviour card takes the rest.
    readonly property real left_column_width: ((main ? main.width : 0) - 230 - 72 - 26) * 0.5
    readonly property int voice_count: voice_repeater.count
    // ⌈n / 4⌉ lines of 64 px tiles, 12 apart; −12 with no voice.
    readonly property real voice_list_height: Math.ceil(voice_count / 4) * 76 - 12
    // The nearest whole number of cores, halves away from zero, as text; shown even when the
    // list does not offer it.
    readonly property string threads_text: {
        const t = main ? main.reader_threads : 0
        return NumberText.of_double((t < 0 ? -Math.round(-t) : Math.round(t)) + 0)
    }

    Flickable {
        id: scroll
        objectName: "reader_scroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, content.minimum_width)
        contentHeight: Math.max(height, content.minimum_height)
        ScrollBar.vertical: ThemeScrollBar {}
        ScrollBar.horizontal: ThemeScrollBar {}

        Item {
            id: content
            objectName: "reader_content"
            width: scroll.contentWidth
            height: scroll.contentHeight

            // Texts never wrap in the header and the behaviour card: the widest row sets it.
            readonly property real minimum_width: Math.max(header.minimum_width,
                text_card.minimum_width, voice_card.minimum_width, bottom_row.minimum_width) + 72
            readonly property real minimum_height: column.height + 60

            Column {
                id: column
                x: 36
                y: 30
                width: content.width - 72
                spacing: 16

                Item {
                    id: header
                    objectName: "reader_header"
                    width: column.width
                    height: Math.max(title_column.height, 32)
                    readonly property real minimum_width: title_column.width + 12 + 12 + test_button.width

                    Column {
                        id: title_column
                        objectName: "reader_title_column"
                        width: Math.max(Math.ceil(title.implicitWidth), hint.natural_width)
                        spacing: 6

                        Text {
                            id: title
                            objectName: "reader_title"
                            text: "Varnel"
                            textFormat: Text.PlainText
                            font.family: Theme.display_font
                            font.pixelSize: 28
                            font.weight: 600
                            color: Theme.text_strong
                            maximumLineCount: 1
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.ignored: text === ""
                        }
                        Item {
                            id: hint
                            objectName: "reader_hint"
                            width: title_column.width
                            height: Math.max(hint_first.implicitHeight, hint_last.implicitHeight, 22)
                            readonly property real natural_width: hint_first.width + 6
                                + hint_key.width + 6 + hint_last.width

                            Text {
                                id: hint_first
                                objectName: "reader_hint_first"
                                width: Math.ceil(implicitWidth)
                                height: hint.height
                                text: "Zaznacz tekst gdziekolwiek i wciśnij"
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.muted_text
                                verticalAlignment: Text.AlignVCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                            ChoiceChip {
                                id: hint_key
                                objectName: "reader_hint_key"
                                x: hint_first.width + 6
                                y: 1
                                height: 22
                                text: page.main ? page.main.read_hotkey_label : ""
                            }
                            Text {
                                id: hint_last
                                objectName: "reader_hint_last"
                                x: hint_key.x + hint_key.width + 6
                                width: Math.ceil(implicitWidth)
                                height: hint.height
                                text: ". Ten sam skrót zatrzymuje czytanie."
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.muted_text
                                verticalAlignment: Text.AlignVCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                        }
                    }

                    // Level with the bottom of the title column, never above the row.
                    ActionButton {
                        id: test_button
                        objectName: "reader_test_button"
                        x: header.width - width
                        y: Math.max(header.height - 32, 0)
                        primary: true
                        icon: "play"
                        icon_part: "reader_test_play_icon"
                        text: "Przetestuj głos"
                        onClicked: if (page.main) page.main.test_voice()
                    }
                }

                Card {
                    id: text_card
                    objectName: "reader_text_card"
                    width: column.width
                    height: text_column.height + 40
                    readonly property real minimum_width: text_heading.width + read_button.width + 40

                    Column {
                        id: text_column
                        x: 20
                        y: 20
                        width: text_card.width - 40
                        spacing: 12

                        Item {
                            objectName: "reader_text_heading_row"
                            width: text_column.width
                            height: Math.max(text_heading.implicitHeight, 32)
                            SectionHeading {
                                id: text_heading
                                objectName: "reader_text_heading"
                                width: Math.ceil(implicitWidth)
                                height: parent.height
                                text: "Przeczytaj tekst"
                                verticalAlignment: Text.AlignVCenter
                            }
                            ActionButton {
                                id: read_button
                                objectName: "reader_read_button"
                                x: parent.width - width
                                icon: "play"
                                icon_part: "reader_read_play_icon"
                                text: "Czytaj"
                                // The text as it stands, spaces and line breaks included.
                                onClicked: if (page.main) page.main.read_text(text_box.text)
                            }
                        }
                        TextEditor {
                            id: text_box
                            objectName: "reader_text_box"
                            accessible_name: text_heading.text
                            width: text_column.width
                            height: 96
                        }
                        MutedLabel {
                            objectName: "reader_text_note"
                            width: text_column.width
                            text: "Wklej albo wpisz tekst i kliknij „Czytaj”. Pauza i głośność są w pastylce na dole ekranu."
                            wrapMode: Text.WordWrap
                        }
                    }
                }

                Card {
                    id: voice_card
                    objectName: "reader_voice_card"
                    width: column.width
                    // With no voice the list's −12 stays in: the card ends 22 below its heading.
                    height: 20 + voice_heading_row.height + 14 + page.voice_list_height + 20
                    readonly property real minimum_width: voice_heading.width + catalog_link.width + 40

                    Item {
                        id: voice_heading_row
                        objectName: "reader_voice_heading_row"
                        x: 20
                        y: 20
                        width: voice_card.width - 40
                        height: Math.max(voice_heading.implicitHeight, catalog_link.implicitHeight)
                        SectionHeading {
                            id: voice_heading
                            objectName: "reader_voice_heading"
                            width: Math.ceil(implicitWidth)
                            height: parent.height
                            text: "Głos"
                        }
                        LinkText {
                            id: catalog_link
                            objectName: "reader_catalog_link"
                            x: parent.width - width
                            height: parent.height
                            text: "Więcej głosów w katalogu →"
                            onClicked: {
                                if (!page.main) return
                                page.main.catalog_category = 1
                                page.main.current_page = 7
                            }
                        }
                    }
                    Item {
                        objectName: "reader_voice_list"
                        x: 20
                        y: voice_heading_row.y + voice_heading_row.height + 14
                        width: voice_card.width - 40
                        height: Math.max(page.voice_list_height, 0)
                        visible: page.voice_count > 0
                        Repeater {
                            id: voice_repeater
                            model: page.main ? page.main.reader_voices : []
                            delegate: ReaderVoiceRow {
                                main: page.main
                                tile_width: page.voice_tile_width
                            }
                        }
                    }
                }

                Item {
                    id: bottom_row
                    objectName: "reader_bottom_row"
                    width: column.width
                    // As high as the taller card; the sound card keeps its own height.
                    height: Math.max(sound_card.height, behaviour_card.preferred_height)
                    readonly property real minimum_width: page.left_column_width + 14
                        + behaviour_card.minimum_width

                    Card {
                        id: sound_card
                        objectName: "reader_sound_card"
                        width: page.left_column_width
                        height: sound_column.height + 40

                        Column {
                            id: sound_column
                            x: 20
                            y: 20
                            width: sound_card.width - 40
                            spacing: 16

                            Item {
                                objectName: "reader_sound_heading_row"
                                width: sound_column.width
                                height: Math.max(sound_heading.implicitHeight, 32)
                                SectionHeading {
                                    id: sound_heading
                                    objectName: "reader_sound_heading"
                                    width: Math.ceil(implicitWidth)
                                    height: parent.height
                                    text: "Brzmienie"
                                    verticalAlignment: Text.AlignVCenter
                                }
                                TextButton {
                                    objectName: "reader_restore_button"
                                    x: parent.width - width
                                    width: implicitWidth
                                    text: "Przywróć domyślne"
                                    onClicked: if (page.main) page.main.restore_reader_defaults()
                                }
                            }
                            Repeater {
                                model: ListModel {
                                    ListElement { max: 2.0; min: 0.5; label: "Tempo" }
                                    ListElement { max: 1.5; min: 0; label: "Głośność" }
                                    ListElement { max: 1.0; min: 0; label: "Pauza między zdaniami" }
                                    ListElement { max: 3.0; min: 0; label: "Pauza między akapitami" }
                                    ListElement { max: 1.0; min: 0.3; label: "Wyrazistość" }
                                }
                                delegate: ReaderSliderRow {
                                    main: page.main
                                    width: sound_column.width
                                }
                            }
                        }
                    }

                    Card {
                        id: behaviour_card
                        objectName: "reader_behaviour_card"
                        x: page.left_column_width + 14
                        width: bottom_row.width - 14 - page.left_column_width
                        height: bottom_row.height
                        // The spacer above the divider is 0 high here, with its two gaps.
                        readonly property real preferred_height: 20 + behaviour_top.height + 14
                            + 14 + behaviour_bottom.height + 20
                        readonly property real minimum_width: Math.max(behaviour_heading.implicitWidth,
                            clean_switch.implicitWidth, interrupt_switch.implicitWidth,
                            keep_switch.implicitWidth, threads_label.natural_width + 12 + 90,
                            pronunciation_note.natural_width) + 40

                        Column {
                            id: behaviour_top
                            x: 20
                            y: 20
                            width: behaviour_card.width - 40
                            spacing: 14

                            SectionHeading {
                                id: behaviour_heading
                                objectName: "reader_behaviour_heading"
                                width: behaviour_top.width
                                text: "Zachowanie"
                            }
                            ToggleSwitch {
                                id: clean_switch
                                objectName: "reader_clean_markdown_switch"
                                width: behaviour_top.width
                                label: "Pomijaj bloki kodu i linki"
                                on: page.main ? page.main.reader_clean_markdown : false
                                onToggled: (value) => page.write_setting("reader_clean_markdown", value)
                            }
                            ToggleSwitch {
                                id: interrupt_switch
                                objectName: "reader_interrupt_switch"
                                width: behaviour_top.width
                                label: "Nowe zaznaczenie przerywa i czyta od nowa"
                                on: page.main ? page.main.reader_interrupt : false
                                onToggled: (value) => page.write_setting("reader_interrupt", value)
                            }
                            ToggleSwitch {
                                id: keep_switch
                                objectName: "reader_keep_loaded_switch"
                                width: behaviour_top.width
                                label: "Trzymaj głos w pamięci (szybszy start)"
                                on: page.main ? page.main.reader_keep_loaded : false
                                onToggled: (value) => page.write_setting("reader_keep_loaded", value)
                            }
                            Item {
                                objectName: "reader_threads_row"
                                width: behaviour_top.width
                                height: Math.max(threads_label.implicitHeight, 34)
                                Text {
                                    id: threads_label
                                    objectName: "reader_threads_label"
                                    readonly property real natural_width: Math.ceil(implicitWidth)
                                    width: Math.max(0, parent.width - 12 - 90)
                                    height: parent.height
                                    text: "Rdzenie procesora do czytania"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Theme.text_body
                                    verticalAlignment: Text.AlignVCenter
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text === ""
                                }
                                Dropdown {
                                    objectName: "reader_threads_dropdown"
                                    x: parent.width - 90
                                    width: 90
                                    height: 34
                                    options: ["2", "4", "6"]
                                    current_value: page.threads_text
                                    onPicked: (value) => {
                                        const n = Number(value)
                                        page.write_setting("reader_threads", isNaN(n) ? 0 : n)
                                    }
                                }
                            }
                        }

                        // The divider and the note sit at the card's bottom; the spare height
                        // stays above them.
                        Column {
                            id: behaviour_bottom
                            x: 20
                            y: behaviour_card.height - 20 - height
                            width: behaviour_card.width - 40
                            spacing: 14

                            Divider {
                                objectName: "reader_behaviour_divider"
                                width: behaviour_bottom.width
                                height: 1
                            }
                            Item {
                                id: pronunciation_note
                                objectName: "reader_pronunciation_note"
                                width: behaviour_bottom.width
                                height: Math.max(note_first.implicitHeight, dictionary_link.implicitHeight,
                                    note_last.implicitHeight)
                                readonly property real natural_width: note_first.width + 4
                                    + dictionary_link.width + 4 + note_last.width
                                MutedLabel {
                                    id: note_first
                                    objectName: "reader_pronunciation_first"
                                    width: Math.ceil(implicitWidth)
                                    height: parent.height
                                    text: "Wymowę nazw ustawiasz w"
                                }
                                LinkText {
                                    id: dictionary_link
                                    objectName: "reader_dictionary_link"
                                    x: note_first.width + 4
                                    height: parent.height
                                    font.weight: 500
                                    text: "Słowniku"
                                    onClicked: {
                                        if (!page.main) return
                                        page.main.dictionary_tab = 2
                                        page.main.current_page = 2
                                    }
                                }
                                MutedLabel {
                                    id: note_last
                                    objectName: "reader_pronunciation_last"
                                    x: dictionary_link.x + dictionary_link.width + 4
                                    width: Math.ceil(implicitWidth)
                                    height: parent.height
                                    text: "(ten sam co do dyktowania)."
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // A switch or the cores drop-down: the window's value first, then the report.
    function write_setting(name, value) {
        if (!main) return
        main[name] = value
        main.reader_settings_changed()
    }

    // The page's section cards.
    component Card: Rectangle {
        radius: 16
        border.width: 1
        border.color: Theme.card_border
        color: Theme.card
    }

    // A link inside the page's texts: 12 px, lighter under the pointer; the touch area is the
    // text's own size.
    component LinkText: Text {
        id: link
        signal clicked()
        width: Math.ceil(implicitWidth)
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: link_touch.containsMouse ? Theme.link_hover : Theme.link
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
        ClickArea {
            id: link_touch
            anchors.fill: parent
            onActivated: link.clicked()
        }
    }
}
