import QtQuick

// Red recording dot, centred in the body's height.
Item {
    objectName: "pill_rec_dot"
    property var pill: null
    implicitWidth: 10
    implicitHeight: 44

    Rectangle {
        objectName: "pill_rec_dot_dot"
        y: 17
        width: 10
        height: 10
        radius: 5
        color: "#ff5a4f"
    }
}
