import QtQuick
import QtQuick.Shapes

// Dark check mark on an accent disc: the text was pasted.
Item {
    objectName: "pill_done_check"
    property var pill: null
    implicitWidth: 22
    implicitHeight: 44

    Rectangle {
        objectName: "pill_done_check_disc"
        y: 11
        width: 22
        height: 22
        radius: 11
        color: Theme.dark ? "#b4e925" : "#8cc000"

        Shape {
            objectName: "pill_done_check_mark"
            x: 5
            y: 5
            width: 12
            height: 12
            antialiasing: true
            ShapePath {
                strokeColor: "#0b0c0b"
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                PathSvg { path: "M 2 6.5 L 5 9.5 L 10.5 3" }
            }
        }
    }
}
