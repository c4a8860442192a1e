import QtQuick

// Placeholder until the part is built; it keeps its width in the row.
Item {
    objectName: "pill_end_spacer"
    implicitWidth: 4
}
