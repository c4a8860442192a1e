import QtQuick

// One option of a drop-down's list; the current choice is tinted, the hovered row highlighted.
Rectangle {
    id: row
    objectName: "dropdown_option_row"

    required property int index
    property string text: ""
    property var popup: null

    width: ListView.view ? ListView.view.width : 0
    height: 32
    radius: 6
    color: touch.containsMouse ? Theme.button_hover
        : (popup && popup.dropdown && index === popup.dropdown.current_index) ? Theme.accent_soft
        : "transparent"

    Text {
        objectName: "dropdown_option_text"
        x: 8
        width: row.width - 16
        height: 32
        text: row.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    ClickArea {
        id: touch
        anchors.fill: parent
        onActivated: if (row.popup) row.popup.pick(row.index, row.text)
    }
}
