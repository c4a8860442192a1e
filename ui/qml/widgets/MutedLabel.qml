import QtQuick

// Secondary text of the pages. While it is empty a screen reader does not meet it.
Text {
    objectName: "muted_label"
    textFormat: Text.PlainText
    font.pixelSize: 12
    color: Theme.muted_text
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: text === ""
}
