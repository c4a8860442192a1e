import QtQuick

// Placeholder until the page is built.
Item {
    objectName: "onboarding_page"
}
