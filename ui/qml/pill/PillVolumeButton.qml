import QtQuick
import Qorv

// Round speaker button: a click opens or closes the volume slider, the wheel steps the volume.
Item {
    id: root
    objectName: "pill_volume_button"
    property var pill: null
    readonly property bool open: pill ? pill.pill_volume_open : false
    readonly property real volume: pill ? pill.pill_volume : 0
    implicitWidth: 28
    implicitHeight: 44

    Rectangle {
        objectName: "pill_volume_button_circle"
        y: 8
        width: 28
        height: 28
        radius: 14
        color: root.open ? (Theme.dark ? "#1f231f" : "#eef0ea")
             : touch.containsMouse ? (Theme.dark ? "#1a1d1a" : "#f4f5f1") : "transparent"

        Icon {
            objectName: "pill_volume_button_icon"
            x: 6
            y: 6
            width: 16
            height: 16
            name: root.volume < 0.01 ? "mute" : "speaker1"
            colour: Theme.neutral_text
            stroke_width: 1.8
        }

        ClickArea {
            id: touch
            objectName: "pill_volume_button_touch"
            width: 28
            height: 28
            onActivated: if (root.pill) root.pill.pill_volume_open = !root.pill.pill_volume_open
            onWheel: (wheel) => {
                wheel.accepted = true
                if (!root.pill) return
                root.pill.pill_volume = NumberRules.wheel(root.pill.pill_volume, wheel.angleDelta.y)
                root.pill.pill_volume_changed(root.pill.pill_volume)
            }
        }
    }
}
