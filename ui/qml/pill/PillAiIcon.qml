import QtQuick

// The violet spark while a language model rewrites the text.
Item {
    objectName: "pill_ai_icon"
    property var pill: null
    implicitWidth: 18
    implicitHeight: 44

    Icon {
        objectName: "pill_ai_icon_icon"
        y: 13
        name: "spark1"
        stroke_width: 2
        colour: Theme.violet
    }
}
