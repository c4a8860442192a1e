import QtQuick
import QtQuick.Shapes

// Pause bars while reading, a play triangle while paused; the logic flips `pill_paused`.
Item {
    id: root
    objectName: "pill_pause_button"
    property var pill: null
    readonly property bool paused: pill ? pill.pill_paused : false
    implicitWidth: 28
    implicitHeight: 44

    Rectangle {
        objectName: "pill_pause_button_circle"
        y: 8
        width: 28
        height: 28
        radius: 14
        color: touch.containsMouse ? (Theme.dark ? "#2a2f2a" : "#d9dcd4")
                                   : (Theme.dark ? "#1f231f" : "#eef0ea")

        Shape {
            id: glyph
            objectName: "pill_pause_button_glyph"
            x: 8
            y: 8
            width: 12
            height: 12
            antialiasing: true
            readonly property string path_data: root.paused ? "M 3 1.5 L 10.5 6 L 3 10.5 Z"
                                                            : "M 3.5 2 L 3.5 10 M 8.5 2 L 8.5 10"
            readonly property real stroke_width: root.paused ? 0 : 2.2
            readonly property color fill_colour: root.paused ? Theme.neutral_text : "transparent"
            ShapePath {
                strokeColor: Theme.neutral_text
                // A width of 0 means no outline at all, not a hairline.
                strokeWidth: glyph.stroke_width > 0 ? glyph.stroke_width : -1
                fillColor: glyph.fill_colour
                capStyle: ShapePath.FlatCap
                PathSvg { path: glyph.path_data }
            }
        }

        ClickArea {
            id: touch
            objectName: "pill_pause_button_touch"
            width: 28
            height: 28
            onActivated: if (root.pill) root.pill.pill_pause_clicked()
        }
    }
}
