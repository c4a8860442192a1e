import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "dashboard_page"
}
