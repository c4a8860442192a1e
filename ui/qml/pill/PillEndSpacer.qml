import QtQuick

// Closes the row where a pasted result or a notice has no action.
Item {
    objectName: "pill_end_spacer"
    property var pill: null
    implicitWidth: 4
    implicitHeight: 44
}
