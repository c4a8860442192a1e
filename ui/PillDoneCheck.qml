import QtQuick

// Placeholder until the part is built; it keeps its width in the row.
Item {
    objectName: "pill_done_check"
    implicitWidth: 22
}
