import QtQuick

// The name of the model doing the AI step, in a violet chip 16 px wider than the name.
Item {
    id: root
    objectName: "pill_model_chip"
    property var pill: null
    readonly property int text_width: Math.ceil(label.implicitWidth)
    implicitWidth: text_width + 16
    implicitHeight: 44

    Rectangle {
        objectName: "pill_model_chip_chip"
        y: 12
        width: root.text_width + 16
        height: 20
        radius: 10
        color: Theme.violet_soft

        Text {
            id: label
            objectName: "pill_model_chip_label"
            width: root.text_width
            height: Math.ceil(implicitHeight)
            x: (parent.width - width) / 2
            y: (20 - height) / 2
            text: root.pill ? root.pill.pill_model_name : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.violet
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }
}
