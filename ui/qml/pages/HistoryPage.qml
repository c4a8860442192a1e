import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "history_page"
}
