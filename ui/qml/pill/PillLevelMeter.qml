import QtQuick

// The microphone levels, newest last. A new model rebuilds every bar.
Item {
    id: root
    objectName: "pill_level_meter"
    property var pill: null
    readonly property int count: bars.count
    implicitWidth: count > 0 ? 6 * count - 3 : 0
    implicitHeight: 44

    Repeater {
        id: bars
        model: root.pill ? root.pill.pill_levels : []
        PillLevelBar {
            required property int index
            required property var modelData
            x: 6 * index
            level: Number(modelData)
        }
    }
}
