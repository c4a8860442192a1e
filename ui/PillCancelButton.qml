import QtQuick

// Placeholder until the part is built; it keeps its width in the row.
Item {
    objectName: "pill_cancel_button"
    implicitWidth: 28
}
