import QtQuick

// The action that goes with a pasted result or a notice ("Cofnij", "Sprawdź").
Item {
    id: root
    objectName: "pill_action_button"
    property var pill: null
    readonly property int text_width: Math.ceil(label.implicitWidth)
    implicitWidth: text_width + 24
    implicitHeight: 44

    Rectangle {
        objectName: "pill_action_button_capsule"
        y: 8
        width: root.text_width + 24
        height: 28
        radius: 14
        color: touch.containsMouse ? (Theme.dark ? "#2a2f2a" : "#d9dcd4")
                                   : (Theme.dark ? "#1f231f" : "#eef0ea")

        Text {
            id: label
            objectName: "pill_action_button_label"
            x: 12
            y: (28 - implicitHeight) / 2
            width: root.text_width
            text: root.pill ? root.pill.pill_action_text : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: 500
            color: Theme.button_text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }

        ClickArea {
            id: touch
            objectName: "pill_action_button_touch"
            width: root.text_width + 24
            height: 28
            onActivated: if (root.pill) root.pill.pill_action_clicked()
        }
    }
}
