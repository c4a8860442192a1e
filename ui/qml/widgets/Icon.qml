import QtQuick
import Qorv
import QtQuick.Shapes

// A named line icon on a 24-unit grid. The path is scaled to the drawn size instead of scaling
// the element, so the stroke keeps its pixel width. An unknown name draws nothing.
Shape {
    id: root
    objectName: "icon"

    property string name: ""
    property color colour: Theme.secondary_text
    property real stroke_width: 1.5

    implicitWidth: 18
    implicitHeight: 18
    antialiasing: true
    // The software renderer draws a shape by itself, past the clip of a list or a scroll view it
    // has scrolled out of (over the text above the list, until that is drawn again); drawn into
    // a layer, the icon is an image, which the clip holds like any other.
    layer.enabled: GraphicsInfo.api === GraphicsInfo.Software

    ShapePath {
        strokeColor: root.colour
        strokeWidth: root.stroke_width
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: IconPaths.path(root.name, root.width, root.height) }
    }
}
