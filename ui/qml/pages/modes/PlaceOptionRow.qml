import QtQuick

// One processing-place option of the mode editor: a provider with its cost note, and for a
// provider whose key is missing the link to the settings page. With the no-AI option above it
// the options form one radio group over the window's `editor_provider`; a click chooses this
// provider and asks for its model list.
Rectangle {
    id: option
    objectName: "place_option_row"

    // The window's root; null: nothing is chosen and clicks do nothing.
    property var main: null
    // The roles it shows of its row of provider_rows (the list's role "model" is not read).
    required property int index
    required property string name
    required property bool local
    required property bool needs_key
    required property bool key_saved

    readonly property bool chosen: (main ? main.editor_provider : -1) === index
    readonly property bool key_missing: needs_key && !key_saved
    // The narrowest the inner row gets: the title down to its ellipsis, the rest whole.
    readonly property real min_width: 12 + 14 + 10 + Math.ceil(Math.min(title.implicitWidth, ellipsis.advanceWidth))
        + 10 + note.width + (link_part.item ? 10 + link_part.item.width : 0) + 12

    height: 40
    radius: 10
    border.width: 1
    color: chosen ? Theme.accent_faint : touch.containsMouse ? Theme.button_hover : "transparent"
    border.color: chosen ? Theme.accent_border : Theme.card_border

    TextMetrics { id: ellipsis; font: title.font; text: "…" }

    ClickArea {
        id: touch
        objectName: "place_option_touch"
        anchors.fill: parent
        onActivated: {
            const main = option.main
            if (!main) return
            // Also when already chosen: a second click fetches the list again.
            main.editor_provider = option.index
            main.fetch_provider_models(option.index)
        }
    }

    Item {
        objectName: "place_option_mark_cell"
        x: 12
        width: 14
        height: 40
        Rectangle {
            objectName: "place_option_mark"
            y: 13
            width: 14
            height: 14
            radius: 7
            color: "transparent"
            border.width: option.chosen ? 4 : 1.5
            border.color: option.chosen ? Theme.accent : Theme.muted_text
        }
    }

    Text {
        id: title
        objectName: "place_option_title"
        x: 36
        // Everything the note and the link leave; the title gives way first.
        width: Math.max(0, note.x - 10 - x)
        height: 40
        text: option.name
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    MutedLabel {
        id: note
        objectName: "place_option_note"
        x: (link_part.item ? link_part.x - 10 : option.width - 12) - width
        width: Math.ceil(implicitWidth)
        height: 40
        text: option.local ? "nic nie wychodzi z komputera"
            : option.key_missing ? "brak klucza ·"
            : "płatne za użycie / limit darmowy"
        // Amber whenever the key is missing, also for a local provider.
        color: option.key_missing ? Theme.amber : Theme.muted_text
        verticalAlignment: Text.AlignVCenter
    }

    // Above the option's touch area, so its click opens the settings and chooses nothing.
    Loader {
        id: link_part
        active: option.key_missing
        visible: active
        x: option.width - 12 - (item ? item.width : 0)
        sourceComponent: Text {
            objectName: "place_option_settings_link"
            width: Math.ceil(implicitWidth)
            height: 40
            text: "Ustawienia"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: link_touch.containsMouse ? Theme.link_hover : Theme.link
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""

            ClickArea {
                id: link_touch
                objectName: "place_option_settings_touch"
                anchors.fill: parent
                onActivated: if (option.main) option.main.current_page = 6
            }
        }
    }
}
