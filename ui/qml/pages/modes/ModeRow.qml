import QtQuick

// One mode card of the modes page: name, description, hotkey, expected wait and where the text
// is processed. The first card carries "Domyślny"; the card open in the editor is outlined in
// the accent. A click opens the mode in the editor.
Rectangle {
    id: card
    objectName: "mode_row"

    // The window's root; null: the card reads index 0 and no capture, a click does nothing.
    property var main: null
    property real card_width: 0

    required property int index
    required property string description
    required property string latency
    required property string hotkey_label
    required property string name
    required property string place
    required property int kind

    readonly property bool edited: (main ? main.editor_mode_index : 0) === index
    readonly property bool hovered: touch.containsMouse
    readonly property real inner_width: width - 40

    x: (index % 2) * (card_width + 14)
    y: Math.floor(index / 2) * 170
    width: card_width
    height: 156
    radius: 16
    color: Theme.card
    border.width: edited ? 2 : 1
    border.color: edited ? Theme.accent
        : index === 0 ? Theme.accent_border
        : hovered ? Theme.control_border
        : Theme.card_border

    Item {
        id: top_row
        objectName: "mode_card_top_row"
        x: 20
        y: 20
        width: card.inner_width
        height: Math.max(title.implicitHeight, badge_part.item ? 22 : 0)

        Text {
            id: title
            objectName: "mode_card_name"
            // Its own width; only a name that would run under the badge gives way.
            width: Math.min(Math.ceil(implicitWidth),
                            top_row.width - (badge_part.item ? badge_part.item.width : 0))
            height: top_row.height
            text: card.name
            textFormat: Text.PlainText
            font.family: Theme.display_font
            font.pixelSize: 19
            font.weight: 600
            color: Theme.text_strong
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }

        Loader {
            id: badge_part
            active: card.index === 0
            visible: active
            x: top_row.width - (item ? item.width : 0)
            sourceComponent: Badge {
                objectName: "mode_row_default_badge"
                tone: 1
                dot: true
                text: "Domyślny"
            }
        }
    }

    Text {
        id: description_text
        objectName: "mode_card_description"
        x: 20
        y: top_row.y + top_row.height + 8
        width: card.inner_width
        // The height left between the two rows.
        height: Math.max(0, bottom_row.y - 8 - y)
        text: card.description
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondary_text
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    Item {
        id: bottom_row
        objectName: "mode_card_bottom_row"
        x: 20
        width: card.inner_width
        height: 22
        y: card.height - 20 - height

        ChoiceChip {
            id: chip
            objectName: "mode_card_hotkey_chip"
            width: implicitWidth
            height: 22
            text: card.hotkey_label
            selected: (card.main ? card.main.capture_slot : 0) === card.index + 1
        }

        MutedLabel {
            id: latency_label
            objectName: "mode_card_latency"
            x: chip.width + 10
            width: Math.min(Math.ceil(implicitWidth), Math.max(0, bottom_row.width - x))
            height: bottom_row.height
            text: card.latency
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }

        // Every card has exactly one of the two tags, after the wait. Its own width, cut inside
        // the card where a narrow window leaves less.
        readonly property real tag_x: latency_label.x + latency_label.width + 10
        readonly property real tag_room: Math.max(0, width - tag_x)
        Loader {
            active: card.kind === 2
            visible: active
            x: bottom_row.tag_x
            sourceComponent: Badge {
                objectName: "mode_row_cloud_tag"
                width: Math.min(implicitWidth, bottom_row.tag_room)
                tone: 3
                text: "☁ " + card.place
            }
        }
        Loader {
            active: card.kind !== 2
            visible: active
            x: bottom_row.tag_x
            sourceComponent: MutedLabel {
                objectName: "mode_row_local_tag"
                width: Math.min(Math.ceil(implicitWidth), bottom_row.tag_room)
                height: bottom_row.height
                text: "· " + card.place
                color: card.kind === 3 ? Theme.amber : Theme.muted_text
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }

    ClickArea {
        id: touch
        objectName: "mode_card_touch"
        anchors.fill: parent
        onActivated: {
            const main = card.main
            if (!main) return
            // The card turns accent before the editor loads the mode.
            main.editor_mode_index = card.index
            main.mode_selected(card.index)
        }
    }
}
