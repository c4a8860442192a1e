import QtQuick
import Qorv
import QtQuick.Shapes

// A quarter arc turning on a grey ring, once every 800 ms; it follows the clock frame by frame.
Item {
    id: root
    objectName: "pill_spinner"
    property var pill: null
    property real clock: NumberRules.now()
    implicitWidth: 16
    implicitHeight: 44

    FrameAnimation {
        running: true
        onTriggered: root.clock = NumberRules.now()
    }

    Rectangle {
        objectName: "pill_spinner_ring"
        y: 14
        width: 16
        height: 16
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: Theme.dark ? "#2f352f" : "#dfe2db"
    }

    Shape {
        objectName: "pill_spinner_arc"
        y: 14
        width: 16
        height: 16
        antialiasing: true
        property alias path_data: arc_path.path
        ShapePath {
            strokeColor: Theme.dark ? "#b4e925" : "#8cc000"
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathSvg { id: arc_path; path: NumberRules.arc(root.clock) }
        }
    }
}
