import QtQuick

// The model row of the mode editor while a provider is chosen: "Model", the model field linked
// both ways with the window's `editor_model`, the "z listy…" drop-down of the fetched models
// (only while there are some) and "↻", which fetches the list again.
Item {
    id: picker
    objectName: "mode_model_picker"

    // The window's root; null: no drop-down and clicks do nothing.
    property var main: null

    readonly property bool has_list: !!main && !!main.provider_models && main.provider_models.length > 0
    // The narrowest the row gets. The field gives up width down to a text field's least, so a
    // listed provider never widens the page beyond its column at the smallest window.
    readonly property real min_width: 50 + 8 + field.min_width + 8 + (list_part.item ? 170 + 8 : 0)
                                      + refresh.width

    height: 40

    Text {
        objectName: "mode_model_caption"
        y: 6
        width: 50
        height: picker.height - 6
        text: "Model"
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 500
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    TextField {
        id: field
        objectName: "mode_model_field"
        x: 58
        y: 6
        width: Math.max(min_width, (list_part.item ? list_part.x : refresh.x) - 8 - x)
        height: 34
        placeholder: "np. gemini-2.5-flash"
        text: picker.main ? picker.main.editor_model : ""
        onEdited: (text) => { if (picker.main) picker.main.editor_model = text }
    }

    Loader {
        id: list_part
        active: picker.has_list
        visible: active
        x: refresh.x - 8 - 170
        y: 6
        sourceComponent: Dropdown {
            objectName: "mode_model_list_dropdown"
            width: 170
            height: 34
            options: picker.main ? picker.main.provider_models : []
            // Set once: a new drop-down starts from "z listy…" again.
            current_value: "z listy…"
            onPicked: (value) => { if (picker.main) picker.main.editor_model = value }
        }
    }

    TextButton {
        id: refresh
        objectName: "mode_model_refresh_button"
        x: Math.max(picker.width, picker.min_width) - width
        y: 6
        width: implicitWidth
        text: "↻"
        onClicked: if (picker.main) picker.main.fetch_provider_models(picker.main.editor_provider)
    }
}
