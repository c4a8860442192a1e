import QtQuick

// The picker line of a welcome card: what the card chooses, the drop-down of every catalog item
// of that kind and, on the voice card of an item with a sample, the preview button. A pick makes
// the item the configured one; the logic then publishes the rows anew.
Item {
    id: picker
    objectName: "onboarding_choice_picker"

    // The card that holds the line; null: label and list of the first card, no preview.
    property Item card: null

    readonly property var main: card ? card.main : null
    readonly property int card_index: card ? card.index : 0
    readonly property bool speech: card_index === 0
    readonly property bool preview_shown: card ? card.index === 1 && card.has_sample : false
    readonly property bool playing: main && card ? main.sample_playing_id === card.item_id : false

    width: 524
    height: 34

    MutedLabel {
        objectName: "onboarding_choice_picker_label"
        width: 96
        height: 34
        text: picker.speech ? "Model mowy" : "Głos varnela"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    Dropdown {
        id: dropdown
        x: 104
        // The rest of the line, the preview's width and gap taken off.
        width: Math.max(80, 420 - (preview_part.item ? preview_part.item.width + 8 : 0))
        height: 34
        options: picker.main
            ? (picker.speech ? picker.main.welcome_model_options : picker.main.welcome_voice_options)
            : []
        current_index: picker.main
            ? (picker.speech ? picker.main.welcome_model_index : picker.main.welcome_voice_index)
            : -1
        current_value: ""
        onPicked: if (picker.main) picker.main.welcome_pick(picker.card_index, current_index)
    }

    Loader {
        id: preview_part
        active: picker.preview_shown
        visible: active
        x: dropdown.x + dropdown.width + 8
        sourceComponent: ActionButton {
            objectName: "onboarding_voice_preview"
            icon: picker.playing ? "stop" : "play"
            icon_part: "onboarding_voice_preview_icon"
            text: picker.playing ? "Zatrzymaj" : "Posłuchaj"
            onClicked: if (picker.main && picker.card) picker.main.listen_sample(picker.card.item_id)
        }
    }
}
