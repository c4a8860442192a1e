import QtQuick

// A rating from 0 to 1: a grey track with an accent part from the left.
Rectangle {
    id: root
    objectName: "meter_bar"

    property real value: 0

    implicitWidth: 90
    implicitHeight: 5
    radius: 3
    color: Theme.track

    Rectangle {
        objectName: "meter_bar_fill"
        x: 0
        width: root.width * root.value
        height: root.height
        radius: 3
        color: Theme.accent
    }
}
