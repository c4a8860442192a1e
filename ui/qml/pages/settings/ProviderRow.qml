import QtQuick
import Qorv

// One language-model provider on the settings page: its tile, name and status badge, the key
// and address fields (or a note), the default-model picker (or a hint), "Zapisz" and "Testuj",
// and under them the provider's last message. Typed text stays with the page (`drafts`), so a
// rebuilt provider list does not lose it.
Item {
    id: row
    objectName: "provider_row"

    property var main: null
    // The page that keeps the typed key and address per place.
    property var drafts: null
    // The row's place in provider_rows, which is the provider's place in the settings.
    property int place: 0
    // The provider's ProviderRow record: models, base_url, badge_text, model, name, note,
    // status, url_editable, key_saved, local, needs_key.
    property var record: ({})
    readonly property var models: record.models ? record.models : []
    readonly property string base_url: record.base_url || ""
    readonly property string badge_text: record.badge_text || ""
    readonly property string default_model: record.model || ""
    readonly property string name: record.name || ""
    readonly property string note: record.note || ""
    readonly property int status: record.status || ProviderState.Unknown
    readonly property bool url_editable: record.url_editable || false
    readonly property bool key_saved: record.key_saved || false
    readonly property bool local: record.local || false
    readonly property bool needs_key: record.needs_key || false
    property string key_saved_hint: ""

    property string key_draft: ""
    // Follows base_url until the user edits the address.
    property string url_text: base_url

    readonly property bool has_models: models ? models.length > 0 : false
    readonly property string status_label: status === ProviderState.Working ? "Działa"
        : status === ProviderState.Failed ? "Błąd"
        : local ? "Lokalnie"
        : key_saved ? "Klucz zapisany" : "Brak klucza"
    readonly property int status_tone: status === ProviderState.Working ? 1
        : status === ProviderState.Unknown && (local || key_saved) ? 1
        : status === ProviderState.Failed ? 5 : 0
    // The key / address column between the fixed ones.
    readonly property real key_cell_width: Math.max(0, width - 626)
    // What that column needs at least: 80 per field, 8 between, or the note's one line.
    readonly property real key_cell_min: needs_key && url_editable ? 168
        : needs_key || url_editable ? 80 : Math.ceil(no_key_metrics.advanceWidth)

    height: 61 + (status_part.active ? status_part.height : 0)

    // Set once the drafts are back, so a field made later takes the focus with its text.
    property bool drafts_restored: false
    Component.onCompleted: {
        if (drafts) {
            key_draft = drafts.key_draft_at(place)
            const url = drafts.url_text_at(place)
            if (url !== undefined) url_text = url
        }
        drafts_restored = true
        for (const [name, part] of [["key", key_part], ["url", url_part]])
            if (part.item) take_focus(name, part.item.input)
    }

    // The field of this row with the keyboard focus ("key", "url" or none) and its caret, for
    // the page to hand to the row that replaces this one when the list is rebuilt.
    function focus_state() {
        for (const [name, part] of [["key", key_part], ["url", url_part]]) {
            const input = part.item ? part.item.input : null
            // Its window may be inactive meanwhile: the field still holds the focus within it.
            if (input && input.focus)
                return { place: row.place, field: name, cursor: input.cursorPosition }
        }
        return null
    }
    // A new field takes the focus back, with the caret where it was, when the row it replaces
    // had it there.
    function take_focus(field, input) {
        if (!drafts_restored) return
        const had = drafts ? drafts.take_focused_field(place, field) : null
        if (!had) return
        input.forceActiveFocus()
        input.cursorPosition = Math.min(had.cursor, input.text.length)
    }

    TextMetrics {
        id: no_key_metrics
        font.pixelSize: 12
        text: "Bez klucza. Model pobierasz w Katalogu."
    }

    Divider {
        width: row.width
        height: 1
    }

    Item {
        id: main_line
        objectName: "provider_main_line"
        y: 1
        width: row.width
        height: 60

        Rectangle {
            objectName: "provider_tile"
            y: 10 + 3
            width: 34
            height: 34
            radius: 9
            border.width: 1
            border.color: Theme.card_border
            color: Theme.chip_bg
            Text {
                objectName: "provider_tile_text"
                anchors.centerIn: parent
                text: row.badge_text
                textFormat: Text.PlainText
                font.family: Theme.display_font
                font.pixelSize: 13
                font.weight: 700
                color: Theme.button_text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        Item {
            id: name_cell
            x: 48
            y: 10
            width: 210
            height: 40
            Column {
                y: (40 - height) / 2
                width: 210
                spacing: 4
                // One line in the 60 px row: a longer name is cut with "…", whole in its
                // tooltip and to a screen reader.
                Text {
                    objectName: "provider_name"
                    width: 210
                    text: row.name
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: 600
                    color: Theme.text_body
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text === ""
                    TextTip {}
                }
                Badge {
                    objectName: "provider_badge"
                    text: row.status_label
                    tone: row.status_tone
                    dot: row.status === ProviderState.Working
                }
            }
        }

        Row {
            id: key_cell
            objectName: "provider_key_cell"
            x: 272
            y: 10
            height: 40
            spacing: 8
            readonly property int fields: (row.needs_key ? 1 : 0) + (row.url_editable ? 1 : 0)
            // Both fields share the column equally, never narrower than 80 each.
            readonly property real field_width: fields > 0
                ? Math.max(80, (row.key_cell_width - 8 * (fields - 1)) / fields) : 0

            Loader {
                id: key_part
                active: row.needs_key
                visible: active
                width: key_cell.field_width
                height: 40
                sourceComponent: Item {
                    objectName: "provider_key_field"
                    readonly property var input: key_text.input
                    width: key_cell.field_width
                    height: 40
                    Component.onCompleted: row.take_focus("key", input)
                    TextField {
                        id: key_text
                        y: 3
                        width: parent.width
                        min_width: 80
                        input_type: 1
                        placeholder: row.key_saved ? row.key_saved_hint : "wklej klucz API"
                        text: row.key_draft
                        onEdited: (value) => {
                            row.key_draft = value
                            if (row.drafts) row.drafts.keep_key_draft(row.place, value)
                        }
                    }
                }
            }
            Loader {
                active: !row.needs_key && !row.url_editable
                visible: active
                height: 40
                sourceComponent: MutedLabel {
                    objectName: "provider_no_key_note"
                    height: 40
                    verticalAlignment: Text.AlignVCenter
                    text: "Bez klucza. Model pobierasz w Katalogu."
                }
            }
            Loader {
                id: url_part
                active: row.url_editable
                visible: active
                width: key_cell.field_width
                height: 40
                sourceComponent: Item {
                    objectName: "provider_url_field"
                    readonly property var input: url_text_field.input
                    width: key_cell.field_width
                    height: 40
                    Component.onCompleted: row.take_focus("url", input)
                    TextField {
                        id: url_text_field
                        y: 3
                        width: parent.width
                        min_width: 80
                        placeholder: "adres, np. https://llm.example.com/v1"
                        text: row.url_text
                        onEdited: (value) => {
                            row.url_text = value
                            if (row.drafts) row.drafts.keep_url_text(row.place, value)
                        }
                    }
                }
            }
        }

        Item {
            id: model_cell
            x: row.width - 146 - 14 - 180
            y: 10
            width: 180
            height: 40
            Loader {
                active: row.has_models
                visible: active
                y: 3
                width: 180
                height: 34
                sourceComponent: Dropdown {
                    objectName: "provider_model_picker"
                    width: 180
                    height: 34
                    options: row.models
                    current_value: row.default_model !== "" ? row.default_model : "Wybierz model"
                    onPicked: (value) => {
                        if (row.main) row.main.provider_model_changed(row.place, value)
                    }
                }
            }
            Loader {
                active: !row.has_models
                visible: active
                y: item ? (40 - item.height) / 2 : 0
                width: 180
                // A model id takes one line, like the name: a long one is cut, whole in its
                // tooltip; the hint may wrap to two.
                sourceComponent: MutedLabel {
                    objectName: "provider_model_hint"
                    width: 180
                    wrapMode: row.default_model !== "" ? Text.NoWrap : Text.WordWrap
                    elide: Text.ElideRight
                    maximumLineCount: row.default_model !== "" ? 1 : 2
                    text: row.default_model !== "" ? row.default_model
                                                   : "Kliknij „Testuj”, pobiorę listę"
                    TextTip {}
                }
            }
        }

        Row {
            objectName: "provider_buttons"
            x: row.width - width
            y: 10 + 4
            spacing: 6
            ActionButton {
                objectName: "provider_save_button"
                text: "Zapisz"
                onClicked: {
                    const key = row.key_draft
                    const url = row.url_editable ? row.url_text : ""
                    // Emptied first: the answer may rebuild the rows before this handler ends.
                    if (row.drafts) row.drafts.keep_key_draft(row.place, "")
                    if (row.main) row.main.save_api_key(key, row.place, url)
                    row.key_draft = ""
                }
            }
            ActionButton {
                objectName: "provider_test_button"
                text: "Testuj"
                primary: row.status !== ProviderState.Working
                onClicked: if (row.main) row.main.test_provider(row.place)
            }
        }
    }

    Loader {
        id: status_part
        active: row.note !== ""
        visible: active
        y: 61
        width: row.width
        height: item ? item.height : 0
        sourceComponent: Item {
            objectName: "provider_test_status"
            width: row.width
            height: status_text.implicitHeight + 10
            MutedLabel {
                id: status_text
                x: 48
                width: Math.max(0, row.width - 48)
                text: row.note
                elide: Text.ElideRight
                maximumLineCount: 1
                color: row.status === ProviderState.Failed ? Theme.red : Theme.muted_text
            }
        }
    }
}
