import QtQuick
import QtQuick.Shapes

// Round button with a cross: cancels the recording or stops the reading.
Item {
    id: root
    objectName: "pill_cancel_button"
    property var pill: null
    implicitWidth: 28
    implicitHeight: 44

    Rectangle {
        objectName: "pill_cancel_button_circle"
        y: 8
        width: 28
        height: 28
        radius: 14
        color: touch.containsMouse ? (Theme.dark ? "#2a2f2a" : "#d9dcd4")
                                   : (Theme.dark ? "#1f231f" : "#eef0ea")

        Shape {
            objectName: "pill_cancel_button_cross"
            x: 9
            y: 9
            width: 10
            height: 10
            antialiasing: true
            ShapePath {
                strokeColor: Theme.neutral_text
                strokeWidth: 1.6
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathSvg { path: "M 1 1 L 9 9 M 9 1 L 1 9" }
            }
        }

        ClickArea {
            id: touch
            objectName: "pill_cancel_button_touch"
            width: 28
            height: 28
            onActivated: if (root.pill) root.pill.pill_cancel_clicked()
        }
    }
}
