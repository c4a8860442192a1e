import QtQuick

// One line of the privacy summary: a dot, amber while the line says that text leaves the
// computer, else the accent, and the sentence wrapped beside it; both start at the top.
Item {
    id: row
    objectName: "privacy_summary_row"

    required property string text
    required property bool outbound

    readonly property real dot_width: Math.ceil(dot.implicitWidth)
    WordMetrics { id: metrics; font: line.font }
    readonly property real min_width: dot_width + 10 + metrics.longest_word(text)
    readonly property real pref_width: dot_width + 10 + metrics.line_width(text)

    height: Math.max(Math.ceil(dot.implicitHeight), Math.ceil(line.implicitHeight))

    Text {
        id: dot
        objectName: "privacy_line_dot"
        width: row.dot_width
        text: "●"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: row.outbound ? Theme.amber : Theme.accent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    Text {
        id: line
        objectName: "privacy_line_text"
        x: row.dot_width + 10
        width: Math.max(0, row.width - x)
        text: row.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
