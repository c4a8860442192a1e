import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "models_page"
}
