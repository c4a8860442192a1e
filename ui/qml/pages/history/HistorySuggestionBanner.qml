import QtQuick

// The offer after a correction to keep its changed words as dictionary pairs. It never hides
// itself: the window's suggestion_shown does, once a handler has run.
Item {
    id: banner
    objectName: "history_suggestion_banner"
    property var main: null

    // The box leaves the 12 px at the right free, in line with the header row.
    readonly property real box_width: width - 12
    // 18 padding, 18 icon, 14, the message, 14, two buttons with 14 between, 14 padding.
    readonly property real message_width:
        Math.max(0, box_width - 92 - accept_button.width - dismiss_button.width)
    readonly property real content_height: height - 28

    implicitHeight: Math.max(32, Math.ceil(message.implicitHeight)) + 28

    Rectangle {
        objectName: "history_suggestion_box"
        width: banner.box_width
        height: banner.height
        color: Theme.accent_faint
        border.width: 1
        border.color: Theme.accent_border
        radius: 16

        Item {
            objectName: "history_suggestion_icon"
            x: 18
            y: 14
            width: 18
            height: banner.content_height
            Icon {
                y: (banner.content_height - 18) / 2
                width: 18
                height: 18
                name: "bulb"
                colour: Theme.link
            }
        }
        Text {
            id: message
            objectName: "history_suggestion_message"
            x: 50
            y: 14
            width: banner.message_width
            height: banner.content_height
            text: banner.main ? banner.main.suggestion_text : ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.text_body
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        TextButton {
            id: accept_button
            objectName: "history_suggestion_accept"
            x: 50 + banner.message_width + 14
            y: 14
            primary: true
            text: "Zapamiętaj"
            onClicked: if (banner.main) banner.main.accept_suggestions()
        }
        TextButton {
            id: dismiss_button
            objectName: "history_suggestion_dismiss"
            x: accept_button.x + accept_button.width + 14
            y: 14
            text: "Nie teraz"
            onClicked: if (banner.main) banner.main.dismiss_suggestions()
        }
    }
}
