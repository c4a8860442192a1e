import QtQuick

// One vocabulary word: a line on top, then the word and "Usuń" 8 px apart with 6 px above and
// below. The word takes what the button leaves but never less than its own width, so a long word
// widens the row's least width (and the page scrolls sideways) instead of being cut.
Item {
    id: row
    objectName: "dictionary_word_row"

    required property int index
    required property string word
    // "Usuń": the list removes the word at `index`.
    signal remove()

    readonly property int word_width: Math.ceil(word_text.implicitWidth)
    readonly property real band_height: Math.max(32, word_text.implicitHeight)
    readonly property real min_width: word_width + 8 + remove_button.width

    width: parent ? parent.width : 0
    height: 1 + 6 + band_height + 6

    Divider {
        width: row.width
        height: 1
    }
    Text {
        id: word_text
        objectName: "dictionary_row_word"
        y: 1 + 6
        width: Math.max(row.word_width, row.width - 8 - remove_button.width)
        height: row.band_height
        text: row.word
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text_body
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    TextButton {
        id: remove_button
        objectName: "dictionary_remove_button"
        x: word_text.width + 8
        y: 1 + 6
        width: implicitWidth
        text: "Usuń"
        onClicked: row.remove()
    }
}
