import QtQuick

// One tab of a tab strip; the host decides which tab is selected.
Item {
    id: root
    objectName: "tab_button"

    property string text: ""
    property bool selected: false
    signal clicked()

    implicitWidth: Math.ceil(label.implicitWidth) + 28
    implicitHeight: 40

    Text {
        id: label
        objectName: "tab_button_label"
        x: (root.width - width) / 2
        y: (40 - height) / 2
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: root.selected ? 600 : 500
        color: root.selected ? Theme.text_strong : Theme.muted_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    Rectangle {
        objectName: "tab_button_underline"
        y: 38
        width: root.width
        height: 2
        color: root.selected ? Theme.accent : "transparent"
    }

    ClickArea {
        anchors.fill: parent
        hoverEnabled: false
        onActivated: root.clicked()
    }
}
