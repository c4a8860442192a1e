import QtQuick

// One entry of the correction pairs (what the model writes → what is pasted, and how often it was
// used) or, with `pronunciation`, of the reader's pronunciations (the word, "czytaj:", how to say
// it). A line on top, then a 48 px line: the first text 240 px, the second taking the rest down to
// its ellipsis, "Usuń" at the end.
Item {
    id: row
    objectName: pronunciation ? "dictionary_pronunciation_row" : "dictionary_pair_row"

    required property int index
    required property string heard
    required property string fixed
    required property int uses
    property bool pronunciation: false
    // "Usuń": the list removes the entry at `index`.
    signal remove()

    // Texts start 8 px below the line's top and are the line's height less the 16 px padding.
    readonly property real text_height: Math.max(32, heard_text.implicitHeight,
                                                 fixed_text.implicitHeight)
    readonly property real min_width: 240 + 12 + middle.width + 12 + Math.ceil(ellipsis.advanceWidth)
        + (usage_part.active ? 12 + 80 : 0) + 12 + remove_button.width

    width: parent ? parent.width : 0
    height: 1 + 8 + text_height + 8

    TextMetrics {
        id: ellipsis
        font: fixed_text.font
        text: "…"
    }

    Divider {
        width: row.width
        height: 1
    }

    Row {
        objectName: "dictionary_row_line"
        y: 1 + 8
        height: row.text_height
        spacing: 12

        Text {
            id: heard_text
            objectName: "dictionary_row_heard"
            width: 240
            height: row.text_height
            text: row.heard
            textFormat: Text.PlainText
            font.family: row.pronunciation ? Qt.application.font.family : Theme.mono_font
            font.pixelSize: 13
            font.weight: row.pronunciation ? 600 : 400
            color: row.pronunciation ? Theme.text_body : Theme.muted_text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            id: middle
            objectName: "dictionary_row_middle"
            width: Math.ceil(implicitWidth)
            height: row.text_height
            text: row.pronunciation ? "czytaj:" : "→"
            textFormat: Text.PlainText
            font: row.pronunciation ? Qt.font({ family: Qt.application.font.family, pixelSize: 12 })
                : Qt.application.font
            color: row.pronunciation ? Theme.muted_text : Theme.accent_text
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            id: fixed_text
            objectName: "dictionary_row_fixed"
            width: Math.max(Math.ceil(ellipsis.advanceWidth), row.width - (row.min_width
                - Math.ceil(ellipsis.advanceWidth)))
            height: row.text_height
            text: row.fixed
            textFormat: Text.PlainText
            font.family: row.pronunciation ? Theme.mono_font : Qt.application.font.family
            font.pixelSize: 13
            font.weight: row.pronunciation ? 400 : 600
            color: row.pronunciation ? Theme.accent_text : Theme.text_body
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        // The usage column keeps its 80 px when blank, so the text before it never widens.
        Loader {
            id: usage_part
            active: !row.pronunciation
            visible: active
            sourceComponent: MutedLabel {
                objectName: "dictionary_row_uses"
                width: 80
                height: row.text_height
                text: row.uses >= 1 ? "użyta " + row.uses + "×" : ""
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
        TextButton {
            id: remove_button
            objectName: "dictionary_remove_button"
            width: implicitWidth
            text: "Usuń"
            onClicked: row.remove()
        }
    }
}
