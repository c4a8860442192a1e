import QtQuick
import QtQuick.Controls.Basic

// The models page: which speech models are installed and which one is in use, what leaves the
// computer with the offline switch, and which language-model providers are set up, with the
// ways to the catalog and to the settings. One scroll view; the content keeps its minimum width
// and height and scrolls in a direction only when the window is smaller than that.
Item {
    id: page
    objectName: "models_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    // How a provider with a saved key names the system's key store: the words of the key-saved
    // message, so both name the same store; the Windows build keeps the Windows words.
    readonly property string key_saved_text: Qt.platform.os === "windows"
        ? "Klucz zapisany w Windows" : "Klucz zapisany w Menedżerze poświadczeń"

    function open_catalog() {
        if (!main) return
        main.catalog_category = 0  // the speech-recognition tab
        main.current_page = 7
    }

    Flickable {
        id: scroll
        objectName: "models_scroll_view"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, content.min_width)
        contentHeight: Math.max(height, content.min_height)
        ScrollBar.vertical: ThemeScrollBar { objectName: "models_vertical_bar" }
        ScrollBar.horizontal: ThemeScrollBar { objectName: "models_horizontal_bar" }

        Item {
            id: content
            objectName: "models_content"
            width: scroll.contentWidth
            height: scroll.contentHeight

            readonly property real section_width: width - 72
            readonly property real min_width: Math.max(header.title_width
                + catalog_button.implicitWidth, cards_row.min_width, text_models.min_width) + 72
            readonly property real min_height: header_row.height + cards_row.height
                                               + text_models.height + 30 + 30 + 16 + 16

            // As wide as the view shows: in content wider than the window "Katalog modeli"
            // stays in sight before any sideways scroll.
            Item {
                id: header_row
                objectName: "models_header_row"
                x: 36
                y: 30
                width: Math.min(content.section_width,
                                Math.max(scroll.width - 72, header.title_width + catalog_button.width))
                height: Math.max(header.implicitHeight, 32)

                PageHeader {
                    id: header
                    objectName: "models_header"
                    width: Math.max(0, header_row.width - catalog_button.width)
                    height: header_row.height
                    title: "Modele"
                    note: "Co rozpoznaje mowę, co poprawia tekst i co wychodzi z komputera. "
                          + "Nowe modele i głosy pobierasz w Katalogu."
                }
                // At the bottom of the row, never above its top.
                TextButton {
                    id: catalog_button
                    objectName: "catalog_button"
                    x: header_row.width - width
                    y: Math.max(header_row.height - 32, 0)
                    width: implicitWidth
                    height: 32
                    text: "Katalog modeli"
                    onClicked: page.open_catalog()
                }
            }

            // Width beyond both preferred widths goes 2 : 1 to the speech and the privacy card.
            // Short of them the privacy card gives up width first, down to its readable width,
            // then the speech card down to its minimum (its rows' names cut with "…"); below
            // that the content keeps both and scrolls sideways. Both are as high as the taller.
            Item {
                id: cards_row
                objectName: "models_cards_row"
                x: 36
                y: header_row.y + header_row.height + 16
                width: content.section_width
                height: Math.max(speech.need, privacy.need)

                readonly property real min_width: speech.min_width + 14 + privacy.least_width
                readonly property real shared: width - 14
                readonly property real spare: shared - speech.pref_width - privacy.pref_width
                readonly property real speech_width: spare >= 0
                    ? speech.pref_width + spare * 2 / 3
                    : Math.max(speech.min_width, Math.min(speech.pref_width, shared - privacy.least_width))

                SpeechCard {
                    id: speech
                    main: page.main
                    onCatalog_requested: page.open_catalog()
                    width: cards_row.speech_width
                    height: cards_row.height
                }
                PrivacyCard {
                    id: privacy
                    main: page.main
                    x: speech.width + 14
                    width: Math.max(privacy.least_width, cards_row.shared - speech.width)
                    height: cards_row.height
                }
            }

            TextModelsCard {
                id: text_models
                main: page.main
                key_saved_text: page.key_saved_text
                x: 36
                y: cards_row.y + cards_row.height + 16
                width: content.section_width
                height: need
            }
        }
    }
}
