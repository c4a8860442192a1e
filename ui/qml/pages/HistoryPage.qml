import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "history_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null
}
