import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "dictionary_page"
}
