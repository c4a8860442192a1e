import QtQuick

// Red "!" on a rose disc: a notice.
Item {
    objectName: "pill_warning_badge"
    property var pill: null
    implicitWidth: 22
    implicitHeight: 44

    Rectangle {
        objectName: "pill_warning_badge_disc"
        y: 11
        width: 22
        height: 22
        radius: 11
        color: Theme.dark ? "#3a1a18" : "#fde8e5"

        Text {
            objectName: "pill_warning_badge_mark"
            // Its own rounded-up size, so it is centred in the disc for any font.
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (22 - width) / 2
            y: (22 - height) / 2
            text: "!"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: 700
            color: Theme.red
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }
}
