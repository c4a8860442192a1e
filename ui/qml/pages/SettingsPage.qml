import QtQuick
import QtQuick.Controls.Basic
import Qorv

// The settings page: the theme, the two global hotkeys and the hotkey mode, the behaviour
// switches with the update and GPU engine controls, and every language-model provider with its
// key, address, default model, save and test. It shows main_window's properties and hands every
// action to main_window's callbacks; its own state is the scroll position and what is typed into
// the provider rows and not yet saved.
Item {
    id: page
    objectName: "settings_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    // The texts that name the system's credential store and autostart; the Windows build keeps
    // the Windows words.
    readonly property bool on_windows: Qt.platform.os === "windows"
    readonly property string autostart_label: on_windows ? "Uruchamiaj z Windows"
                                                         : "Uruchamiaj z systemem"
    readonly property string key_saved_hint: on_windows
        ? "zapisany w Windows · wpisz nowy, by zmienić"
        : "zapisany w Menedżerze poświadczeń · wpisz nowy, by zmienić"
    readonly property string keys_note: (on_windows
        ? "Klucze trzymane w Menedżerze poświadczeń Windows, nie w pliku."
        : "Klucze trzymane w Menedżerze poświadczeń, nie w pliku.")
        + " Modele pobierają się z listy dostawcy po „Testuj”."

    // The card widths follow the main window's width W, not the view: (W − 230 − 72 − 28) × share.
    readonly property real window_width: main ? main.width : width + 230
    readonly property real usable_width: window_width - 330
    readonly property real appearance_width: usable_width * 0.27
    readonly property real hotkeys_width: usable_width * 0.42
    readonly property real behaviour_width: usable_width * 0.31
    // The three cards stand as tall as the one that needs most.
    readonly property real row_height: Math.max(appearance_card.need, hotkeys_card.need,
                                                behaviour_card.need)
    // The widest minimum of the column's children: the providers card has fixed columns.
    readonly property real column_min_width: Math.max(header.title_width,
                                                      usable_width + 28,
                                                      providers_card.min_width)

    // Typed and not yet saved, per provider place (the settings' order, fixed while the page
    // lives): a rebuilt provider list gives every row anew, and the new row takes these back.
    property var key_drafts: ({})
    property var url_texts: ({})
    function key_draft_at(place) { return key_drafts[place] !== undefined ? key_drafts[place] : "" }
    function keep_key_draft(place, text) { key_drafts[place] = text }
    // undefined while the address of that place was not edited: the row then follows base_url.
    function url_text_at(place) { return url_texts[place] }
    function keep_url_text(place, text) { url_texts[place] = text }
    // The provider field that had the keyboard focus as the list was rebuilt ({place, field,
    // cursor}), so typing goes on in the new row's field; taken once.
    property var focused_field: null
    function take_focused_field(place, field) {
        const had = focused_field
        if (!had || had.place !== place || had.field !== field) return null
        focused_field = null
        return had
    }
    Connections {
        // provider_rows holds [] until the logic first fills it.
        target: page.main && page.main.provider_rows && page.main.provider_rows.revision !== undefined
            ? page.main.provider_rows : null
        function onModelAboutToBeReset() { page.focused_field = provider_rows.focused_field() }
    }

    function open_model_catalog() {
        if (!main) return
        main.catalog_category = 0
        main.current_page = 7
    }

    Flickable {
        id: view
        objectName: "settings_scroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, page.column_min_width + 72)
        contentHeight: Math.max(height, column.height + 60)
        ScrollBar.vertical: ThemeScrollBar {}
        ScrollBar.horizontal: ThemeScrollBar {}

        Column {
            id: column
            objectName: "settings_column"
            x: 36
            y: 30
            width: view.contentWidth - 72
            spacing: 16

            PageHeader {
                id: header
                width: column.width
                title: "Ustawienia"
            }

            Row {
                id: card_row
                objectName: "settings_card_row"
                spacing: 14
                height: page.row_height

                // "Wygląd": spare height goes in halves to the heading's and the note's boxes.
                SettingsCard {
                    id: appearance_card
                    objectName: "appearance_card"
                    width: page.appearance_width
                    height: page.row_height
                    readonly property real need: 40 + appearance_heading.implicitHeight + 14 + 104
                                                 + 14 + appearance_note.implicitHeight
                    readonly property real spare: Math.max(0, height - need)

                    Column {
                        x: 20
                        y: 20
                        width: appearance_card.inner_width
                        spacing: 14

                        Item {
                            width: parent.width
                            height: appearance_heading.implicitHeight + appearance_card.spare / 2
                            SectionHeading {
                                id: appearance_heading
                                width: parent.width
                                text: "Wygląd"
                            }
                        }
                        Row {
                            id: theme_row
                            objectName: "theme_row"
                            spacing: 10
                            height: 104
                            // Each card its own need plus half of what the two leave.
                            readonly property real left_over: appearance_card.inner_width - 10
                                - theme_cards.preferred_sum()
                            Repeater {
                                id: theme_cards
                                model: FixedLists.theme_options
                                function preferred_sum() {
                                    let sum = 0
                                    for (let i = 0; i < count; ++i)
                                        if (itemAt(i)) sum += itemAt(i).preferred_width
                                    return sum
                                }
                                delegate: ThemeOptionRow {
                                    width: preferred_width + Math.max(0, theme_row.left_over) / 2
                                    onChosen: (dark) => {
                                        if (!page.main) return
                                        page.main.dark = dark
                                        page.main.theme_toggled(dark)
                                    }
                                }
                            }
                        }
                        Item {
                            width: parent.width
                            height: appearance_note.implicitHeight + appearance_card.spare / 2
                            MutedLabel {
                                id: appearance_note
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: "Przełączasz ręcznie, jednym kliknięciem."
                            }
                        }
                    }
                }

                // "Skróty": spare height goes in equal parts to the header row, the notice and
                // the help text.
                SettingsCard {
                    id: hotkeys_card
                    objectName: "hotkeys_card"
                    width: page.hotkeys_width
                    height: page.row_height
                    readonly property bool notice_shown: page.main ? page.main.capture_notice !== "" : false
                    readonly property real header_need: Math.max(hotkeys_heading.implicitHeight,
                                                                 restore_link.implicitHeight)
                    readonly property real need: 40 + header_need + 12
                        + hotkey_rows.total_height() + 12 + cancel_row.height + 12 + mode_row.height
                        + (notice_shown ? 12 + notice_part.text_height : 0)
                        + 12 + hotkeys_help.implicitHeight
                    readonly property real share: Math.max(0, height - need) / (notice_shown ? 3 : 2)

                    Column {
                        x: 20
                        y: 20
                        width: hotkeys_card.inner_width
                        spacing: 12

                        Item {
                            id: hotkeys_header
                            objectName: "hotkeys_header"
                            width: parent.width
                            height: hotkeys_card.header_need + hotkeys_card.share
                            SectionHeading {
                                id: hotkeys_heading
                                y: (parent.height - height) / 2
                                text: "Skróty"
                            }
                            Text {
                                id: restore_link
                                objectName: "restore_hotkeys_link"
                                x: parent.width - width
                                y: (parent.height - height) / 2
                                text: "domyślne"
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: restore_touch.containsMouse ? Theme.text_body : Theme.muted_text
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                            ClickArea {
                                id: restore_touch
                                x: restore_link.x
                                width: restore_link.width
                                height: parent.height
                                onActivated: if (page.main) page.main.restore_modes()
                            }
                        }

                        Repeater {
                            id: hotkey_rows
                            model: FixedLists.hotkey_actions
                            function total_height() {
                                let sum = 0
                                for (let i = 0; i < count; ++i)
                                    if (itemAt(i)) sum += itemAt(i).height + 12
                                return sum - (count > 0 ? 12 : 0)
                            }
                            delegate: HotkeyRow {
                                width: hotkeys_card.inner_width
                                capture_slot: page.main ? page.main.capture_slot : 0
                                dictate_label: page.main ? page.main.dictate_hotkey_label : ""
                                read_label: page.main ? page.main.read_hotkey_label : ""
                                onCapture: (slot) => {
                                    if (!page.main) return
                                    page.main.capture_slot = slot
                                    page.main.hotkey_capture(slot)
                                }
                            }
                        }

                        Item {
                            id: cancel_row
                            objectName: "cancel_row"
                            width: parent.width
                            height: Math.max(22, Math.ceil(cancel_text.implicitHeight))
                            Text {
                                id: cancel_text
                                height: parent.height
                                text: "Anuluj"
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.text_body
                                verticalAlignment: Text.AlignVCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                            ChoiceChip {
                                objectName: "cancel_chip"
                                x: parent.width - width
                                width: implicitWidth
                                height: 22
                                text: "Esc"
                            }
                        }

                        Item {
                            id: mode_row
                            objectName: "mode_row"
                            width: parent.width
                            height: Math.max(32, mode_choice.height)
                            Text {
                                id: mode_text
                                height: 32
                                text: "Tryb"
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.text_body
                                verticalAlignment: Text.AlignVCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                            HotkeyModeChoice {
                                id: mode_choice
                                // Short of room the chips wrap rather than leave the card.
                                x: Math.max(mode_text.width + 8, parent.width - width)
                                available_width: parent.width - mode_text.width - 8
                                options: ["Automatycznie", "Trzymaj", "Przełączaj"]
                                selected_index: page.main ? page.main.dictate_mode : -1
                                onSelected_changed: (index) => {
                                    if (!page.main) return
                                    page.main.dictate_mode = index
                                    page.main.dictate_mode_changed(index)
                                }
                            }
                        }

                        Loader {
                            id: notice_part
                            active: hotkeys_card.notice_shown
                            visible: active
                            width: parent.width
                            readonly property real text_height: item ? item.text_height : 0
                            sourceComponent: Item {
                                objectName: "hotkey_notice_line"
                                readonly property real text_height: notice_text.implicitHeight
                                width: hotkeys_card.inner_width
                                height: text_height + hotkeys_card.share
                                Text {
                                    id: notice_text
                                    width: parent.width
                                    text: page.main ? page.main.capture_notice : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.amber
                                    wrapMode: Text.Wrap
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    Accessible.ignored: text === ""
                                }
                            }
                        }

                        Item {
                            width: parent.width
                            height: hotkeys_help.implicitHeight + hotkeys_card.share
                            MutedLabel {
                                id: hotkeys_help
                                objectName: "hotkeys_help"
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: "Kliknij skrót, żeby go zmienić. Skróty trybów AI zmieniasz w Trybach. Tryb automatyczny: krótkie kliknięcie przełącza, przytrzymanie nagrywa do puszczenia."
                            }
                        }
                    }
                }

                // "Działanie": spare height goes to the gap above the catalog button.
                SettingsCard {
                    id: behaviour_card
                    objectName: "behaviour_card"
                    width: page.behaviour_width
                    height: page.row_height
                    readonly property UpdateActions update: page.main ? page.main.update_actions : null
                    readonly property int update_state: update ? update.state : UpdateActions.Idle
                    readonly property bool progress_shown: update_state === UpdateActions.Installing
                    readonly property bool status_shown: update ? update.message !== "" : false
                    readonly property real need: 40 + behaviour_heading.implicitHeight
                        + 12 + update_row.height
                        + (progress_shown ? 12 + 8 : 0)
                        + (status_shown ? 12 + status_part.text_height : 0)
                        + 12 + mic_switch.height + 12 + autostart_switch.height
                        + 12 + gpu_switch.height + 12 + gpu_row.height + 12 + 0 + 12 + 32

                    Column {
                        x: 20
                        y: 20
                        width: behaviour_card.inner_width
                        spacing: 12

                        SectionHeading {
                            id: behaviour_heading
                            width: parent.width
                            text: "Działanie"
                        }

                        Item {
                            id: update_row
                            objectName: "update_row"
                            readonly property real text_height: Math.max(product_name.implicitHeight,
                                                                         version_text.implicitHeight)
                            // A button that does not fit beside the name and the version takes
                            // a line of its own below them, still at the row's right end.
                            readonly property bool button_below: update_part.active
                                && product_name.implicitWidth + 8 + version_text.implicitWidth + 8
                                   + update_part.width > width
                            readonly property real line_height: Math.max(text_height,
                                update_part.active && !button_below ? 32 : 0)
                            width: parent.width
                            height: line_height + (button_below ? 8 + 32 : 0)
                            Text {
                                id: product_name
                                y: (update_row.line_height - height) / 2
                                text: "QORV Voice"
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.text_body
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                            MutedLabel {
                                id: version_text
                                objectName: "app_version_text"
                                x: product_name.width + 8
                                y: (update_row.line_height - height) / 2
                                font.family: Theme.mono_font
                                text: page.main ? page.main.app_version : ""
                            }
                            Loader {
                                id: update_part
                                active: [UpdateActions.Installing, UpdateActions.Restarting,
                                         UpdateActions.Development]
                                        .indexOf(behaviour_card.update_state) < 0
                                visible: active
                                x: Math.max(0, parent.width - width)
                                y: update_row.button_below ? update_row.line_height + 8
                                                           : (update_row.line_height - 32) / 2
                                sourceComponent: ActionButton {
                                    objectName: "update_button"
                                    readonly property int state_now: behaviour_card.update_state
                                    primary: state_now === UpdateActions.Newer
                                    icon: state_now === UpdateActions.Newer ? "down" : ""
                                    icon_part: "update_button_icon"
                                    text: state_now === UpdateActions.Newer
                                        ? "Aktualizuj do " + (behaviour_card.update ? behaviour_card.update.version : "")
                                        : state_now === UpdateActions.Checking ? "Sprawdzam…" : "Sprawdź aktualizacje"
                                    onClicked: {
                                        if (!page.main) return
                                        // Read at the click: a check that runs takes no second one.
                                        const now = page.main.update_actions.state
                                        if (now === UpdateActions.Newer) page.main.start_update()
                                        else if (now !== UpdateActions.Checking) page.main.check_updates()
                                    }
                                }
                            }
                        }

                        Loader {
                            active: behaviour_card.progress_shown
                            visible: active
                            width: parent.width
                            height: 8
                            sourceComponent: Rectangle {
                                objectName: "update_progress_line"
                                width: behaviour_card.inner_width
                                height: 8
                                radius: 4
                                color: Theme.track
                                Rectangle {
                                    objectName: "update_progress_fill"
                                    width: behaviour_card.inner_width
                                           * (behaviour_card.update ? behaviour_card.update.progress : 0)
                                    height: 8
                                    radius: 4
                                    color: Theme.accent
                                }
                            }
                        }

                        Loader {
                            id: status_part
                            active: behaviour_card.status_shown
                            visible: active
                            width: parent.width
                            readonly property real text_height: item ? item.implicitHeight : 0
                            sourceComponent: MutedLabel {
                                objectName: "update_status_text"
                                width: behaviour_card.inner_width
                                wrapMode: Text.Wrap
                                text: behaviour_card.update ? behaviour_card.update.message : ""
                                color: behaviour_card.update_state === UpdateActions.Failed
                                       ? Theme.amber : Theme.secondary_text
                            }
                        }

                        ToggleSwitch {
                            id: mic_switch
                            objectName: "mic_ready_switch"
                            width: parent.width
                            label: "Mikrofon w gotowości (nie ucina pierwszych słów)"
                            on: page.main ? page.main.mic_ready : false
                            onToggled: (value) => {
                                if (!page.main) return
                                page.main.mic_ready = value
                                page.main.mic_ready_toggled(value)
                            }
                        }
                        ToggleSwitch {
                            id: autostart_switch
                            objectName: "autostart_switch"
                            width: parent.width
                            label: page.autostart_label
                            // The handler writes back what the system really holds.
                            on: page.main ? page.main.autostart : false
                            onToggled: (value) => {
                                if (!page.main) return
                                page.main.autostart = value
                                page.main.autostart_toggled(value)
                            }
                        }
                        ToggleSwitch {
                            id: gpu_switch
                            objectName: "gpu_asr_switch"
                            width: parent.width
                            label: "Karta graficzna NVIDIA do rozpoznawania"
                            on: page.main ? page.main.gpu_asr : false
                            onToggled: (value) => {
                                if (!page.main) return
                                page.main.gpu_asr = value
                                page.main.gpu_asr_toggled(value)
                            }
                        }

                        Item {
                            id: gpu_row
                            objectName: "gpu_row"
                            readonly property bool busy: page.main ? page.main.gpu_pack_busy : false
                            width: parent.width
                            height: Math.max(gpu_note.implicitHeight, gpu_part.active ? 32 : 0)
                            MutedLabel {
                                id: gpu_note
                                objectName: "gpu_status_text"
                                y: (parent.height - height) / 2
                                width: parent.width - (gpu_part.active ? gpu_part.width + 8 : 0)
                                wrapMode: Text.Wrap
                                text: page.main ? page.main.gpu_status_text : ""
                            }
                            Loader {
                                id: gpu_part
                                active: gpu_row.busy
                                        || (page.main ? page.main.gpu_asr && !page.main.cuda_ready : false)
                                visible: active
                                x: parent.width - width
                                y: Math.max(0, parent.height - 32) / 2
                                sourceComponent: ActionButton {
                                    objectName: "gpu_engine_download"
                                    text: gpu_row.busy ? "Wstrzymaj" : "Pobierz"
                                    onClicked: if (page.main) page.main.start_gpu_pack()
                                }
                            }
                        }

                    }

                    // Below the gap that takes the card's spare height: at the card's bottom.
                    ActionButton {
                        objectName: "catalog_button"
                        x: 20
                        y: behaviour_card.height - 20 - 32
                        width: Math.max(content_width, behaviour_card.inner_width)
                        text: "Otwórz katalog modeli"
                        onClicked: page.open_model_catalog()
                    }
                }
            }

            // "Klucze API i dostawcy": the header, the column heads and one row per provider.
            SettingsCard {
                id: providers_card
                objectName: "providers_card"
                width: column.width
                height: 6 + providers_column.height + 14
                // The fixed columns and the widest key / address cell any row needs.
                readonly property real min_width: 40 + 626 + Math.max(Math.ceil(key_head.implicitWidth),
                                                                      provider_rows.widest_key_cell())

                Column {
                    id: providers_column
                    x: 20
                    y: 6
                    width: providers_card.inner_width

                    Item {
                        objectName: "providers_header"
                        width: parent.width
                        height: 14 + providers_heading.implicitHeight + 3 + providers_note.implicitHeight + 8
                        SectionHeading {
                            id: providers_heading
                            y: 14
                            width: parent.width
                            text: "Klucze API i dostawcy"
                        }
                        MutedLabel {
                            id: providers_note
                            y: 14 + providers_heading.implicitHeight + 3
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: page.keys_note
                        }
                    }

                    Item {
                        objectName: "provider_heads"
                        width: parent.width
                        height: key_head.implicitHeight + 16
                        MutedLabel {
                            x: 48
                            y: 8
                            width: 210
                            text: "Dostawca"
                        }
                        MutedLabel {
                            id: key_head
                            x: 272
                            y: 8
                            width: Math.max(0, parent.width - 626)
                            text: "Klucz API / adres"
                        }
                        MutedLabel {
                            x: parent.width - 146 - 14 - 180
                            y: 8
                            width: 180
                            text: "Model domyślny"
                        }
                    }

                    Repeater {
                        id: provider_rows
                        model: page.main ? page.main.provider_rows : []
                        function focused_field() {
                            for (let i = 0; i < count; ++i) {
                                const had = itemAt(i) ? itemAt(i).focus_state() : null
                                if (had) return had
                            }
                            return null
                        }
                        function widest_key_cell() {
                            let widest = 0
                            for (let i = 0; i < count; ++i)
                                if (itemAt(i)) widest = Math.max(widest, itemAt(i).key_cell_min)
                            return widest
                        }
                        delegate: ProviderRow {
                            width: providers_card.inner_width
                            main: page.main
                            place: index
                            // The role "model" hides the delegate's model object, so the row
                            // reads its record from the list.
                            record: (page.main.provider_rows.revision,
                                     page.main.provider_rows.get(index))
                            key_saved_hint: page.key_saved_hint
                            drafts: page
                        }
                    }
                }
            }
        }
    }
}
