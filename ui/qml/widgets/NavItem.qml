import QtQuick
import QtQuick.Layouts

// One entry of the side navigation: an icon and a label on a row that lights up when selected.
Rectangle {
    id: root
    objectName: "nav_item"

    property string icon_name: ""
    property string label: ""
    property bool selected: false
    signal clicked()

    implicitWidth: Math.ceil(label_text.implicitWidth) + 40
    implicitHeight: 38
    Layout.minimumWidth: implicitWidth
    radius: 10
    color: selected ? Theme.nav_active_bg : touch.containsMouse ? Theme.button_hover : "transparent"

    Item {
        objectName: "nav_item_icon_holder"
        x: 12
        width: 18
        height: 38
        Icon {
            y: 10
            width: 18
            height: 18
            name: root.icon_name
            colour: root.selected ? Theme.link : Theme.secondary_text
        }
    }

    Text {
        id: label_text
        objectName: "nav_item_label"
        x: 40
        height: 38
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: root.selected ? 500 : 400
        color: root.selected ? Theme.text_strong : Theme.secondary_text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    ClickArea {
        id: touch
        anchors.fill: parent
        onActivated: root.clicked()
    }
}
