import QtQuick

// The title of a section inside a page.
Text {
    objectName: "section_heading"
    textFormat: Text.PlainText
    font.pixelSize: 14
    font.weight: 600
    color: Theme.text_body
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: text === ""
}
