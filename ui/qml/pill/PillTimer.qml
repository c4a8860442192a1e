import QtQuick

// Elapsed recording time, as wide as its text.
Item {
    id: root
    objectName: "pill_timer"
    property var pill: null
    implicitWidth: Math.ceil(label.implicitWidth)
    implicitHeight: 44

    Text {
        id: label
        objectName: "pill_timer_text"
        height: 44
        text: root.pill ? root.pill.pill_timer_text : ""
        textFormat: Text.PlainText
        font.family: Theme.mono_font
        font.pixelSize: 12
        color: Theme.muted_text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
