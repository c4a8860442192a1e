import QtQuick

// A thin separator line; the host gives its size (1 px high as a rule).
Rectangle {
    objectName: "divider"
    implicitHeight: 1
    color: Theme.track
}
