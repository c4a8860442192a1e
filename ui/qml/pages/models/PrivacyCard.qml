import QtQuick

// The card "Prywatność": what each part of the program sends out, one line each, and at the
// card's bottom the offline switch, which blocks everything that would go out. The spare height
// of a card taller than its contents stands between the lines and the divider.
Rectangle {
    id: card
    objectName: "privacy_card"

    property var main: null

    readonly property real inner_width: width - 40
    readonly property int line_count: line_repeater.count

    // The widest cell + the 40 px paddings; the height without the spacer, 12 px around every cell.
    readonly property real pref_width: Math.max(Math.ceil(heading.implicitWidth),
        line_widths.pref_width, offline_switch.implicitWidth) + 40
    // Never below the longest word; and short of room the card keeps a width its lines read at
    // (about 30 letters a line), the page scrolling sideways rather than one word a line.
    readonly property real readable_width: 240
    readonly property real min_width: Math.max(Math.ceil(heading.implicitWidth),
        line_widths.min_width, offline_switch.longest_word() + 52) + 40
    readonly property real least_width: Math.max(min_width, Math.min(pref_width, readable_width))
    readonly property real lines_height: line_count > 0 ? lines.implicitHeight + 12 : 0
    readonly property real need: 20 + heading.height + 12 + lines_height + 12 + 1 + 12
                                 + offline_switch.height + 20

    color: Theme.card
    border.width: 1
    border.color: Theme.card_border
    radius: 16

    RowWidths {
        id: line_widths
        repeater: line_repeater
    }

    SectionHeading {
        id: heading
        objectName: "privacy_heading"
        x: 20
        y: 20
        width: card.inner_width
        height: Math.ceil(implicitHeight)
        text: "Prywatność"
    }

    Column {
        id: lines
        objectName: "privacy_lines"
        x: 20
        y: heading.y + heading.height + 12
        width: card.inner_width
        spacing: 12

        Repeater {
            id: line_repeater
            model: card.main ? card.main.privacy_lines : null
            delegate: PrivacySummaryRow {
                width: lines.width
                onMin_widthChanged: line_widths.later()
                onPref_widthChanged: line_widths.later()
            }
            onItemAdded: line_widths.later()
            onItemRemoved: line_widths.later()
        }
    }

    Item {
        id: spacer
        objectName: "privacy_card_spacer"
        x: 20
        y: lines.y + card.lines_height
        width: card.inner_width
        height: Math.max(0, card.height - card.need)
    }

    Divider {
        id: divider
        objectName: "privacy_card_divider"
        x: 20
        y: spacer.y + spacer.height + 12
        width: card.inner_width
        height: 1
    }

    ToggleSwitch {
        id: offline_switch
        objectName: "offline_switch"
        x: 20
        y: divider.y + 1 + 12
        width: card.inner_width
        height: implicitHeight
        label: "Tryb offline: blokuj wszystko na zewnątrz"
        on: card.main ? card.main.offline : false
        onToggled: (value) => {
            if (!card.main) return
            card.main.offline = value
            card.main.offline_toggled(value)
        }
    }
}
