import QtQuick
import QtQuick.Layouts

// A pill-shaped tag in one of six tones, optionally with a dot before the text. It is exactly
// as wide as its content and never stretches; a host that gives it less gets the label cut with
// an ellipsis inside it.
Rectangle {
    id: root
    objectName: "badge"

    property string text: ""
    property int tone: 0
    property bool dot: false

    readonly property int label_width: Math.ceil(label.implicitWidth)

    implicitWidth: 9 + (dot ? 7 + 6 : 0) + label_width + 9
    implicitHeight: 22
    Layout.minimumWidth: implicitWidth
    Layout.maximumWidth: implicitWidth
    Layout.preferredWidth: implicitWidth
    Layout.minimumHeight: 22
    Layout.maximumHeight: 22
    Layout.preferredHeight: 22

    radius: 11
    color: tone === 1 ? Theme.accent_soft
        : tone === 2 ? Theme.violet_soft
        : tone === 3 ? Theme.amber_soft
        : tone === 4 ? Theme.accent
        : Theme.neutral_soft

    Loader {
        active: root.dot
        x: 9
        width: 7
        height: 22
        sourceComponent: Item {
            objectName: "badge_mark"
            width: 7
            height: 22
            Rectangle {
                y: 7.5
                width: 7
                height: 7
                radius: 3.5
                color: root.tone === 1 ? Theme.accent
                    : root.tone === 3 ? Theme.amber
                    : Theme.muted_text
            }
        }
    }

    Text {
        id: label
        objectName: "badge_label"
        x: root.dot ? 22 : 9
        width: Math.min(root.label_width, Math.max(0, root.width - x - 9))
        height: 22
        text: root.text
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: root.tone === 4 ? 600 : 400
        color: root.tone === 1 ? Theme.accent_text
            : root.tone === 2 ? Theme.violet
            : root.tone === 3 ? Theme.amber
            : root.tone === 4 ? Theme.on_accent
            : root.tone === 5 ? Theme.red
            : Theme.neutral_text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
