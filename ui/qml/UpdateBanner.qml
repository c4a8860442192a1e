import QtQuick
import Qorv

// The notice above "Ustawienia" while a newer version is offered or being installed; a click
// leads to the settings page, where the installation is started.
Rectangle {
    id: root
    objectName: "update_banner"
    property var main: null
    readonly property UpdateActions update: main ? main.update_actions : null
    readonly property string text: update && update.state === UpdateActions.Installing
        ? "Aktualizuję… " + NumberRules.percent(update.progress) + "%"
        : "Nowa wersja " + (update ? update.version : "")

    implicitWidth: 202
    implicitHeight: 36
    radius: 10
    border.width: 1
    border.color: touch.containsMouse ? "#b4e925" : Theme.accent_border
    color: Theme.accent_soft

    Text {
        id: label
        objectName: "update_banner_text"
        x: 12
        width: root.width - 24
        height: 36
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 600
        color: Theme.accent_text
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }

    ClickArea {
        id: touch
        objectName: "update_banner_touch"
        anchors.fill: parent
        onActivated: if (root.main) root.main.current_page = 6
    }
}
