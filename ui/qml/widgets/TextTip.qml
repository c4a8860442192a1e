import QtQuick
import QtQuick.Controls.Basic

// The whole of a text cut with "…", as a tooltip while the pointer rests on it. Put inside the
// Text it explains; it takes no clicks, so what lies under it keeps them.
MouseArea {
    id: root
    objectName: "text_tip"

    // The cut text; its parent by default.
    property Item source: parent

    anchors.fill: parent
    hoverEnabled: true
    acceptedButtons: Qt.NoButton
    ToolTip.visible: containsMouse && !!source && source.truncated
    ToolTip.text: source ? source.text : ""
    ToolTip.delay: 500
}
