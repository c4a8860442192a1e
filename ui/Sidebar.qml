import QtQuick

// Placeholder until the sidebar is built.
Item {
    objectName: "sidebar"
}
