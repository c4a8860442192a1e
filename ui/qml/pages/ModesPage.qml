import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "modes_page"
}
