import QtQuick

// The reader page's slider: a track, its accent fill and a knob for one value between `min` and
// `max`. A press and every move while pressed report the value under the pointer; the slider
// never keeps a value of its own, so it always shows what the host binds to `value`.
Item {
    id: root
    objectName: "value_slider"

    property real min: 0
    property real max: 1
    property real value: 0
    signal changed(real picked)

    readonly property real fraction: (value - min) / (max - min)
    // A stored value outside the range (set by hand in the settings file) is drawn at the
    // track's end, never past it into the next column; the row's label still says the value.
    readonly property real shown_fraction: Math.max(0, Math.min(1, fraction))

    implicitHeight: 24

    Rectangle {
        objectName: "value_slider_track"
        y: 10
        width: root.width
        height: 4
        radius: 2
        color: Theme.track
    }
    Rectangle {
        objectName: "value_slider_fill"
        y: 10
        width: root.width * root.shown_fraction
        height: 4
        radius: 2
        color: Theme.accent
    }
    Rectangle {
        objectName: "value_slider_knob"
        x: root.shown_fraction * root.width - 8
        y: 4
        width: 16
        height: 16
        radius: 8
        color: Theme.accent
    }

    MouseArea {
        objectName: "value_slider_touch"
        width: root.width
        height: 24
        cursorShape: Qt.PointingHandCursor
        // A drag on the track moves the knob; the page's scroll view never takes it over.
        preventStealing: true
        onPressed: (mouse) => root.report(mouse.x)
        onPositionChanged: (mouse) => {
            if (pressed) root.report(mouse.x)
        }
    }

    function report(x) {
        const r = Math.max(Math.min(x / width, 1), 0)
        changed(min + (max - min) * r)
    }
}
