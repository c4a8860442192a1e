import QtQuick

// The catalog page's notice of new entries: an accent badge and one wrapped sentence with the
// number of catalog entries, of all categories, that are new and not downloaded.
Rectangle {
    id: root
    objectName: "catalog_new_notice"

    property int count: 0
    // The badge and the paddings; the message wraps down to nothing.
    readonly property real min_width: 18 + badge.width + 14 + 14

    height: Math.max(message.implicitHeight, 22) + 28
    radius: 16
    border.width: 1
    border.color: Theme.accent_border
    color: Theme.accent_faint

    Badge {
        id: badge
        x: 18
        y: 14 + Math.max(root.height - 28 - 22, 0) / 2
        tone: 4
        text: "NOWE"
    }
    Text {
        id: message
        objectName: "catalog_new_notice_text"
        x: 18 + badge.width + 14
        y: 14
        width: Math.max(0, root.width - x - 14)
        height: root.height - 28
        text: "W katalogu "
            + (root.count === 1 ? "jest 1 nowy model" : "są nowe modele (" + root.count + ")")
            + ". Sprawdź na swoich nagraniach, zanim przełączysz."
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
