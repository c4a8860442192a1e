import QtQuick
import Qorv
import QtQuick.Layouts

// The left column of the main window: the product title, seven navigation items at the top,
// "Ustawienia" at the bottom and, while an update is offered or running, the update banner
// above it. Which item is marked follows `current_page` of the main window.
Rectangle {
    id: root
    objectName: "sidebar"
    // The main window's root; the sidebar keeps no state of its own.
    property var main: null
    readonly property int current_page: main ? main.current_page : -1
    readonly property int update_state: main ? main.update_actions.state : UpdateActions.Idle
    readonly property bool update_banner_shown: update_state === UpdateActions.Newer
                                                || update_state === UpdateActions.Installing

    implicitWidth: 230
    width: 230
    color: Theme.sidebar_bg

    function go(page) {
        if (main) main.current_page = page
    }

    ColumnLayout {
        id: column
        objectName: "sidebar_column"
        x: 14
        y: 22
        width: 202
        height: root.height - 22 - 14
        spacing: 4

        Item {
            id: title_row
            objectName: "sidebar_title_row"
            readonly property int text_height: Math.ceil(title.implicitHeight)
            Layout.preferredWidth: 202
            Layout.preferredHeight: Math.max(30, text_height) + 22
            Layout.minimumHeight: Layout.preferredHeight
            Layout.maximumHeight: Layout.preferredHeight

            Image {
                objectName: "sidebar_logo"
                x: 10
                width: 30
                height: 30
                source: "images/logo.png"
                sourceSize: Qt.size(256, 256)
                smooth: true
                mipmap: true
                fillMode: Image.Stretch
                Accessible.role: Accessible.Graphic
                Accessible.name: ""
            }
            Text {
                id: title
                objectName: "sidebar_title"
                x: 50
                width: Math.ceil(implicitWidth)
                height: title_row.height - 22
                text: "QORV Voice"
                textFormat: Text.PlainText
                font.family: Theme.display_font
                font.pixelSize: 17
                font.weight: 700
                color: Theme.text_strong
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        Repeater {
            model: [
                {"icon": "dash", "label": "Pulpit", "page": 0},
                {"icon": "history", "label": "Historia", "page": 1},
                {"icon": "book", "label": "Słownik", "page": 2},
                {"icon": "spark", "label": "Tryby", "page": 3},
                {"icon": "speaker", "label": "Varnel", "page": 4},
                {"icon": "chip", "label": "Modele", "page": 5},
                {"icon": "catalog", "label": "Katalog", "page": 7}
            ]
            NavItem {
                required property var modelData
                icon_name: modelData.icon
                label: modelData.label
                selected: root.current_page === modelData.page
                Layout.preferredWidth: 202
                Layout.preferredHeight: 38
                Layout.minimumHeight: 38
                Layout.maximumHeight: 38
                onClicked: root.go(modelData.page)
            }
        }

        Item {
            objectName: "sidebar_spacer"
            Layout.fillHeight: true
            Layout.preferredWidth: 202
        }

        Loader {
            objectName: "update_banner_slot"
            active: root.update_banner_shown
            visible: active
            Layout.preferredWidth: 202
            Layout.preferredHeight: 36
            Layout.minimumHeight: 36
            Layout.maximumHeight: 36
            sourceComponent: UpdateBanner { main: root.main }
        }

        NavItem {
            icon_name: "gear"
            label: "Ustawienia"
            selected: root.current_page === 6
            Layout.preferredWidth: 202
            Layout.preferredHeight: 38
            Layout.minimumHeight: 38
            Layout.maximumHeight: 38
            onClicked: root.go(6)
        }
    }

    Rectangle {
        objectName: "sidebar_border"
        x: 229
        width: 1
        height: root.height
        color: Theme.sidebar_border
    }
}
