import QtQuick

// One bar of the level meter: at least 6 px, 22 px at level 1, growing about the centre line.
Item {
    id: root
    objectName: "pill_level_bar"
    property real level: 0
    readonly property real bar_height: isNaN(level) ? 6 : Math.max(6, level * 22)
    width: 3
    height: 44

    Rectangle {
        id: bar
        objectName: "pill_level_bar_fill"
        width: 3
        height: root.bar_height
        y: (44 - height) / 2
        radius: 1.5
        color: Theme.dark ? "#b4e925" : "#8cc000"
        Behavior on height { NumberAnimation { duration: 70 } }
    }
}
