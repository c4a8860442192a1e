import QtQuick

// The content of one dictionary tab: a card with the help text, the input row that adds an entry
// and one row per entry of the tab's list. The fields' text lives only here: a tab switch drops
// it with the card. The page names the card after its tab and decides what "Dodaj" invokes.
Rectangle {
    id: card

    property string help: ""
    property bool help_wraps: true
    // One field, or two with the middle label between them.
    property bool two_fields: true
    property string middle_text: ""
    // The 12 px muted look ("czytaj jako"); otherwise the accent arrow in the default font.
    property bool middle_muted: false
    property string placeholder_a: ""
    property string placeholder_b: ""
    property var rows: []
    property Component row: null
    // A click on "Dodaj", with the fields' texts as typed ("" for a missing second field).
    signal add(string a, string b)

    // The inner width, C − 40: the help text, the input row and every row.
    readonly property real inner_width: width - 40
    // The widest child's least width plus the padding: a help text kept on one line, two fields
    // of at least 60 px, and the rows' own least widths.
    readonly property real min_width: Math.max(help_wraps ? 0 : Math.ceil(help_text.implicitWidth),
                                               input_row.min_width, rows_min_width) + 40
    readonly property real rows_min_width: {
        let widest = 0
        for (let i = 0; i < row_column.children.length; ++i) {
            const r = row_column.children[i]
            if (r.min_width !== undefined) widest = Math.max(widest, r.min_width)
        }
        return widest
    }

    implicitHeight: column.height + 40
    color: Theme.card
    border.width: 1
    border.color: Theme.card_border
    radius: 16

    // The add action: the callback gets the texts untrimmed, then every field is emptied,
    // whatever the handler did.
    function submit() {
        const second = middle_part.item ? middle_part.item.field : null
        card.add(field_a.text, second ? second.text : "")
        field_a.text = ""
        if (second) second.text = ""
    }

    Column {
        id: column
        x: 20
        y: 20
        width: card.inner_width
        spacing: 8

        MutedLabel {
            id: help_text
            objectName: "dictionary_help_text"
            width: column.width
            text: card.help
            wrapMode: card.help_wraps ? Text.WordWrap : Text.NoWrap
        }

        // Fields 34 px high at the top of the 40 px row; the fields share what the middle label,
        // the button and the 8 px gaps leave.
        Item {
            id: input_row
            objectName: "dictionary_input_row"
            readonly property int fields: card.two_fields ? 2 : 1
            readonly property real fixed_width: (middle_part.item ? middle_part.item.label_width + 8 : 0)
                + add_button.width + 8 * fields
            readonly property real field_width: Math.max(60, (width - fixed_width) / fields)
            readonly property real min_width: 60 * fields + fixed_width
            width: column.width
            height: 40

            TextField {
                id: field_a
                objectName: "dictionary_field_a"
                width: input_row.field_width
                placeholder: card.placeholder_a
            }
            Loader {
                id: middle_part
                active: card.two_fields
                visible: active
                x: field_a.width + 8
                sourceComponent: Item {
                    readonly property int label_width: Math.ceil(middle_label.implicitWidth)
                    readonly property alias field: field_b
                    width: label_width + 8 + field_b.width
                    height: 34
                    Text {
                        id: middle_label
                        objectName: "dictionary_middle_label"
                        width: parent.label_width
                        height: 34
                        text: card.middle_text
                        textFormat: Text.PlainText
                        font: card.middle_muted ? Qt.font({ family: Qt.application.font.family, pixelSize: 12 })
                            : Qt.application.font
                        color: card.middle_muted ? Theme.muted_text : Theme.accent_text
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text === ""
                    }
                    TextField {
                        id: field_b
                        objectName: "dictionary_field_b"
                        x: parent.label_width + 8
                        width: input_row.field_width
                        placeholder: card.placeholder_b
                    }
                }
            }
            TextButton {
                id: add_button
                objectName: "dictionary_add_button"
                x: (middle_part.item ? middle_part.x + middle_part.item.width : field_a.width) + 8
                width: implicitWidth
                primary: true
                text: "Dodaj"
                onClicked: card.submit()
            }
        }

        // Every row built (no virtual list), 8 px apart; an empty list adds no cell and no gap.
        Column {
            id: row_column
            objectName: "dictionary_rows"
            width: column.width
            spacing: 8
            Repeater {
                model: card.rows
                delegate: card.row
            }
        }
    }
}
