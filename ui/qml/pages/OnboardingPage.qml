import QtQuick
import QtQuick.Controls.Basic

// The welcome screen, shown alone in the window at a start without the configured speech model:
// the greeting, one card per file needed to start (the speech model, then the reader voice), the
// button that downloads what is missing and the button that leaves for the dashboard. One column
// centred in the window, scrolled only in a window too short for it. Built while the start-up
// waits for its first frame, so it holds nothing beyond what it shows.
Item {
    id: screen
    objectName: "onboarding_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    // Until the logic first publishes the rows the property holds [], without revision or get.
    readonly property var rows: main ? main.welcome_rows : null
    readonly property int row_count: rows && rows.count !== undefined ? rows.count : 0
    readonly property int rows_revision: rows && rows.revision !== undefined ? rows.revision : 0

    // Both files are there: row 0 downloaded and not being downloaded again, row 1 (if any)
    // downloaded; row 1's own download does not count.
    readonly property bool files_ready: (rows_revision, row_count >= 1 && row_flag(0, "downloaded")
        && !row_flag(0, "downloading") && (row_count < 2 || row_flag(1, "downloaded")))
    readonly property bool download_running:
        (rows_revision, row_flag(0, "downloading") || row_flag(1, "downloading"))
    readonly property string closing_label: files_ready ? "Zaczynamy" : "Pomiń na razie"
    // A missing file with a partial download kept: the click goes on from there.
    readonly property bool resumes: (rows_revision,
        (!row_flag(0, "downloaded") && row_flag(0, "resumable"))
        || (!row_flag(1, "downloaded") && row_flag(1, "resumable")))
    readonly property string download_label: download_running ? "Pobieram…"
        : resumes ? "Pobierz dalej"
        : (rows_revision, row_count >= 2 && !row_flag(0, "downloaded") && !row_flag(1, "downloaded"))
            ? "Pobierz oba" : "Pobierz brakujący"

    // A row the model lacks reads as one with every flag clear.
    function row_flag(row, role) {
        if (!rows || !rows.get || row >= row_count) return false
        return rows.get(row)[role] === true
    }

    // A window too short for the column (long notes from the catalog) scrolls it, so the two
    // buttons under the cards stay within reach.
    Flickable {
        id: scroll
        objectName: "onboarding_scroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, 560)
        contentHeight: Math.max(height, column.height)
        ScrollBar.vertical: ThemeScrollBar {}
    }

    Column {
        id: column
        objectName: "onboarding_column"
        // The scrolled content of the view above.
        parent: scroll.contentItem
        // Every cell keeps its own height, so the column is never shorter than it needs; a
        // window too short for it shows it from the top.
        x: Math.max(0, (screen.width - 560) / 2)
        y: Math.max(0, (screen.height - height) / 2)
        width: 560
        spacing: 18

        Item {
            id: header
            objectName: "onboarding_header"
            width: 560
            height: Math.max(40, Math.ceil(title.implicitHeight))

            Image {
                objectName: "onboarding_logo"
                width: 40
                height: 40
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
                objectName: "onboarding_title"
                x: 52
                width: Math.ceil(implicitWidth)
                height: header.height
                text: "Witaj w QORV Voice"
                textFormat: Text.PlainText
                font.family: Theme.display_font
                font.pixelSize: 26
                font.weight: 700
                color: Theme.text_strong
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        Text {
            objectName: "onboarding_intro"
            width: 560
            text: "Wszystko działa na tym komputerze, bez wysyłania głosu do internetu. Na start potrzebne są dwa pliki: model, który zamienia mowę na tekst, i głos varnela. Wybierz je poniżej, później zmienisz je w Katalogu."
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.text_body
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }

        Repeater {
            objectName: "onboarding_choice_list"
            model: screen.rows
            delegate: OnboardingChoiceRow { page: screen }
        }

        Row {
            objectName: "onboarding_action_row"
            width: 560
            height: 32
            spacing: 10

            Loader {
                active: !screen.files_ready
                visible: active
                sourceComponent: ActionButton {
                    objectName: "onboarding_download_button"
                    primary: true
                    icon: "down"
                    icon_part: "onboarding_download_icon"
                    text: screen.download_label
                    onClicked: if (!screen.download_running && screen.main) screen.main.welcome_download()
                }
            }
            ActionButton {
                objectName: "onboarding_close_button"
                primary: screen.files_ready
                text: screen.closing_label
                // Nothing is stored: the next start without the model shows the screen again.
                onClicked: if (screen.main) screen.main.current_page = 0
            }
        }

        MutedLabel {
            objectName: "onboarding_note"
            width: 560
            text: "Pobrane pliki lądują w folderze danych aplikacji. Inne modele i głosy znajdziesz później w Katalogu."
            wrapMode: Text.WordWrap
        }
    }
}
