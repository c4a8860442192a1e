import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "catalog_page"
}
