import QtQuick
import Qorv

// Volume from 0 to 1.5 on a 130 px track, with a mark at 100 %. Press or drag sets it, the
// wheel steps it.
Item {
    id: root
    objectName: "pill_volume_slider"
    property var pill: null
    readonly property real volume: pill ? pill.pill_volume : 0
    // Not clamped for display: a volume above 1.5 set from outside runs past the track.
    readonly property real fill_width: volume / 1.5 * 130
    implicitWidth: 130
    implicitHeight: 44

    function set_from(x) {
        if (!pill) return
        pill.pill_volume = NumberRules.slider(x)
        pill.pill_volume_changed(pill.pill_volume)
    }

    Item {
        objectName: "pill_volume_slider_area"
        y: 8
        width: 130
        height: 28

        Rectangle {
            objectName: "pill_volume_slider_track"
            y: 12
            width: 130
            height: 4
            radius: 2
            color: Theme.dark ? "#2a2f2a" : "#d9dcd4"
        }
        Rectangle {
            objectName: "pill_volume_slider_fill"
            y: 12
            width: root.fill_width
            height: 4
            radius: 2
            color: Theme.dark ? "#b4e925" : "#8cc000"
        }
        Rectangle {
            objectName: "pill_volume_slider_mark"
            x: 86.166664
            y: 9
            width: 1
            height: 10
            color: Theme.dark ? "#4a514a" : "#b9beb3"
        }
        Rectangle {
            objectName: "pill_volume_slider_knob"
            x: root.fill_width - 7
            y: 7
            width: 14
            height: 14
            radius: 7
            color: Theme.text_body
        }
        MouseArea {
            objectName: "pill_volume_slider_touch"
            width: 130
            height: 28
            acceptedButtons: Qt.AllButtons
            preventStealing: true
            cursorShape: Qt.PointingHandCursor
            onPressed: (mouse) => root.set_from(mouse.x)
            // The move while pressed and the move notice both run the update.
            onPositionChanged: (mouse) => {
                if (!pressed) return
                root.set_from(mouse.x)
                root.set_from(mouse.x)
            }
            onWheel: (wheel) => {
                wheel.accepted = true
                if (!root.pill) return
                root.pill.pill_volume = NumberRules.wheel(root.pill.pill_volume, wheel.angleDelta.y)
                root.pill.pill_volume_changed(root.pill.pill_volume)
            }
        }
    }
}
