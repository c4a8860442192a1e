import QtQuick
import Qorv

// How the dictation hotkey acts: one chip per option, 6 px apart; the chip at `selected_index`
// is highlighted. A click selects its chip and reports the index. Chips that would pass
// `available_width` go on to further lines, 6 px below, each line flush with the right edge.
Item {
    id: root
    objectName: "hotkey_mode_choice"

    property var options: []
    property int selected_index: -1
    property real available_width: Infinity
    signal selected_changed(int index)

    // Bumped as chips come, so the layout below sees each one.
    property int built: 0

    // Where each chip goes, and the block's size: {places: [{x, y}], width, height}.
    readonly property var layout: {
        const widths = [built]
        widths.pop()
        for (let i = 0; i < chips.count; ++i)
            widths.push(chips.itemAt(i) ? chips.itemAt(i).width : 0)
        const lines = []
        for (let i = 0; i < widths.length; ++i) {
            const line = lines[lines.length - 1]
            if (line && line.width + 6 + widths[i] <= available_width) {
                line.members.push(i)
                line.width += 6 + widths[i]
            } else {
                lines.push({members: [i], width: widths[i]})
            }
        }
        let block = 0
        for (const line of lines) block = Math.max(block, line.width)
        const places = []
        lines.forEach((line, n) => {
            let x = block - line.width
            for (const i of line.members) {
                places[i] = {x: x, y: n * 38}
                x += widths[i] + 6
            }
        })
        return {places: places, width: block, height: Math.max(1, lines.length) * 38 - 6}
    }

    width: layout.width
    height: layout.height

    Repeater {
        id: chips
        model: root.options
        onItemAdded: root.built++
        delegate: Rectangle {
            id: chip
            objectName: "hotkey_mode_option"
            required property string modelData
            required property int index
            readonly property bool selected: root.selected_index === index
            readonly property var place: root.layout.places[index]

            x: place ? place.x : 0
            y: place ? place.y : 0
            width: Math.ceil(label.implicitWidth) + 24
            height: 32
            radius: 9
            border.width: 1
            border.color: selected ? Theme.accent : Theme.control_border
            color: selected ? Theme.accent_soft : Theme.button_bg

            Text {
                id: label
                objectName: "hotkey_mode_option_label"
                x: 12
                y: (32 - height) / 2
                text: chip.modelData
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: 500
                color: Theme.text_body
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            ClickArea {
                anchors.fill: parent
                hoverEnabled: false
                onActivated: {
                    // Keeps the host's link on the index, as the switches keep theirs.
                    PropertyWriter.write(root, "selected_index", chip.index)
                    root.selected_changed(chip.index)
                }
            }
        }
    }
}
