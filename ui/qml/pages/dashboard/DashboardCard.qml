import QtQuick

// The frame the dashboard's cards share: the card fill, a 1 px border and a 16 px corner.
Rectangle {
    color: Theme.card
    border.width: 1
    border.color: Theme.card_border
    radius: 16
}
