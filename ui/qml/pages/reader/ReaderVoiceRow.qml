import QtQuick

// One installed voice on the reader page: a tile of the four-a-line grid with the voice's name
// over its description. The chosen tile is marked; a click chooses the voice at this place.
Rectangle {
    id: tile
    objectName: "reader_voice_row"

    required property int index
    required property string name
    required property string description
    property var main: null
    property real tile_width: 0

    readonly property bool chosen: main ? main.reader_voice_index === index : false
    readonly property bool hovered: touch.containsMouse

    x: (index % 4) * (tile_width + 12)
    y: Math.floor(index / 4) * 76
    width: tile_width
    height: 64
    radius: 12
    border.width: 1
    // Hovering never changes the chosen tile.
    color: chosen ? Theme.accent_faint : hovered ? Theme.button_hover : Theme.input_bg
    border.color: chosen ? Theme.accent : Theme.card_border

    Text {
        id: title
        objectName: "reader_voice_name"
        x: 14
        // The two lines, 3 apart, centred as a pair.
        y: (64 - (implicitHeight + 3 + note.implicitHeight)) / 2
        width: tile.tile_width - 24
        height: implicitHeight
        text: tile.name
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: 600
        color: Theme.text_body
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
    MutedLabel {
        id: note
        objectName: "reader_voice_description"
        x: 14
        y: title.y + title.height + 3
        width: tile.tile_width - 24
        height: implicitHeight
        text: tile.description
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    ClickArea {
        id: touch
        anchors.fill: parent
        onActivated: {
            if (!tile.main) return
            tile.main.reader_voice_index = tile.index
            tile.main.choose_reader_voice(tile.index)
        }
    }
}
