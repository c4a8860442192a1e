import QtQuick

// The frame of each card of the settings page; the card's content stands 20 px from its sides.
Rectangle {
    objectName: "settings_card"
    // The width its children get.
    readonly property real inner_width: width - 40

    radius: 16
    border.width: 1
    border.color: Theme.card_border
    color: Theme.card
}
