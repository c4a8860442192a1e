import QtQuick
import QtQuick.Layouts

// The title block of a page: a large title and, while there is one, a muted note under it.
Item {
    id: root
    objectName: "page_header"

    property string title: ""
    property string note: ""

    readonly property int title_width: Math.ceil(title_text.implicitWidth)

    implicitWidth: Math.max(title_width, note_part.item ? Math.ceil(note_part.item.implicitWidth) : 0)
    implicitHeight: title_text.height + (note_part.item ? 4 + note_part.item.height : 0)
    Layout.minimumWidth: title_width
    Layout.fillWidth: true

    Text {
        id: title_text
        objectName: "page_header_title"
        width: root.width
        text: root.title
        textFormat: Text.PlainText
        font.family: Theme.display_font
        font.pixelSize: 28
        font.weight: 600
        color: Theme.text_strong
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    Loader {
        id: note_part
        active: root.note !== ""
        y: title_text.height + 4
        width: root.width
        sourceComponent: Text {
            objectName: "page_header_note"
            width: root.width
            text: root.note
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.muted_text
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }
}
