import QtQuick
import Qorv

// The volume as a whole percentage, at least 36 px wide.
Item {
    id: root
    objectName: "pill_volume_percent"
    property var pill: null
    implicitWidth: Math.max(36, Math.ceil(label.implicitWidth))
    implicitHeight: 44

    Text {
        id: label
        objectName: "pill_volume_percent_text"
        height: 44
        text: NumberRules.percent(root.pill ? root.pill.pill_volume : 0) + "%"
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
