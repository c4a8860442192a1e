import QtQuick
import QtQuick.Controls.Basic as Controls

// The model catalog: one category of speech models, reader voices or text models as a grid of
// cards, with the check of the catalog, the notice of new entries and the category tabs. The
// page only shows what main_window holds and writes back the category; the cards' actions go to
// the window's callbacks. The cards follow a tab click when the logic's rescan brings the rows.
Item {
    id: page
    objectName: "catalog_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    readonly property int category: main ? main.catalog_category : 0
    // W: the content is as wide as the page, or as the column's minimum when that is larger.
    readonly property real content_width: Math.max(width, column_min_width)
    readonly property real column_min_width: 72 + Math.max(
        header.title_width + 8 + check_button.width,
        tabs.width + 12 + status_label.width,
        notice_slot.item ? notice_slot.item.min_width : 0)
    // Three cards and two gaps of 14 fill W − 72.
    readonly property real card_width: (content_width - 100) / 3
    readonly property alias view: view

    Flickable {
        id: view
        objectName: "catalog_view"
        anchors.fill: parent
        contentWidth: page.content_width
        contentHeight: Math.max(height, column.height + 60)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Controls.ScrollBar.vertical: ThemeScrollBar {}
        Controls.ScrollBar.horizontal: ThemeScrollBar {}

        // The blocks one under the other, 16 apart; an empty grid keeps both its spacings.
        Item {
            id: column
            objectName: "catalog_column"
            x: 36
            y: 30
            width: page.content_width - 72
            height: note.y + note.height

            Item {
                id: header_row
                objectName: "catalog_header_row"
                width: column.width
                height: Math.max(header.implicitHeight, 32)

                PageHeader {
                    id: header
                    width: header_row.width - 8 - check_button.width
                    title: "Katalog modeli"
                    note: "Lista aktualizuje się sama. Nowy model pobierasz jednym kliknięciem, bez nowej wersji aplikacji."
                }
                // Level with the header's last line; never disabled, a second click checks again.
                ActionButton {
                    id: check_button
                    objectName: "catalog_check_button"
                    x: header_row.width - width
                    y: Math.max(header_row.height - 32, 0)
                    icon: "refresh"
                    icon_part: "catalog_refresh_icon"
                    text: "Sprawdź teraz"
                    onClicked: if (page.main) page.main.check_catalog()
                }
            }

            Loader {
                id: notice_slot
                y: header_row.height + 16
                active: page.main ? page.main.catalog_new_count > 0 : false
                visible: active
                width: column.width
                sourceComponent: CatalogNewNotice {
                    count: page.main ? page.main.catalog_new_count : 0
                }
            }

            Item {
                id: tab_block
                objectName: "catalog_tab_block"
                y: notice_slot.active ? notice_slot.y + notice_slot.height + 16 : header_row.height + 16
                width: column.width
                height: 41

                Row {
                    id: tabs
                    height: 40
                    spacing: 6
                    TabButton {
                        text: "Rozpoznawanie mowy"
                        selected: page.category === 0
                        onClicked: if (page.main) page.main.catalog_category = 0
                    }
                    TabButton {
                        text: "Modele tekstowe"
                        selected: page.category === 2
                        onClicked: if (page.main) page.main.catalog_category = 2
                    }
                    TabButton {
                        text: "Głosy varnela"
                        selected: page.category === 1
                        onClicked: if (page.main) page.main.catalog_category = 1
                    }
                }
                // At the row's right end; the space before it shrinks first, the tabs never move.
                // Before the first check it says nothing, and is not there for a screen reader.
                MutedLabel {
                    id: status_label
                    objectName: "catalog_status_label"
                    visible: text !== ""
                    x: Math.max(tab_block.width - width, tabs.width + 12)
                    width: Math.ceil(implicitWidth)
                    height: 40
                    text: page.main ? page.main.catalog_status : ""
                    verticalAlignment: Text.AlignVCenter
                    maximumLineCount: 1
                }
                Divider {
                    objectName: "catalog_tab_divider"
                    y: 40
                    width: tab_block.width
                    height: 1
                }
            }

            // Lines of three cards 262 high, 14 apart; the column neither grows nor shrinks it.
            // Only the cards of the lines on screen and a screenful around them exist: the view
            // spans the stretch of the grid the page shows, so a long feed costs what is seen.
            Item {
                id: grid
                objectName: "catalog_grid"
                y: tab_block.y + tab_block.height + 16
                width: column.width
                height: Math.max(Math.ceil(cards.count / 3) * 276 - 14, 0)
                // The stretch on screen, in the grid's own coordinates.
                readonly property real shown_top:
                    Math.min(Math.max(view.contentY - column.y - y, 0), height)
                readonly property real shown_bottom:
                    Math.min(Math.max(view.contentY + view.height - column.y - y, 0), height)

                GridView {
                    id: cards
                    objectName: "catalog_cards"
                    interactive: false
                    y: grid.shown_top
                    // Three cells and a little: the view fits as many whole cells as it can.
                    width: 3 * cellWidth + 1
                    height: grid.shown_bottom - grid.shown_top
                    cellWidth: page.card_width + 14
                    cellHeight: 276
                    cacheBuffer: Math.max(view.height, 276)
                    currentIndex: -1
                    model: page.main ? page.main.catalog_rows : null
                    delegate: CatalogEntryRow {
                        main: page.main
                        card_width: page.card_width
                    }
                    // Its lines line up with the grid's: the view's content starts where it does.
                    function follow() { if (contentY !== y) contentY = y }
                    onYChanged: follow()
                    onContentYChanged: Qt.callLater(follow)  // a new model puts it back at 0
                }
            }

            MutedLabel {
                id: note
                objectName: "catalog_category_note"
                y: grid.y + grid.height + 16
                width: column.width
                wrapMode: Text.WordWrap
                text: page.category === 0
                    ? "Test: model przepisuje do 10 Twoich ostatnich nagrań i porównuje z tym, co zostało wklejone (po Twoich poprawkach). Przełączasz dopiero, gdy wyjdzie lepiej."
                    : page.category === 2
                    ? "Modele tekstowe działają w aplikacji, bez internetu: przy pierwszym pobraniu dochodzi silnik llama.cpp (ok. 20 MB). Paski to szacunek, sprawdź „Testuj tryb” na swoim tekście."
                    : "Głosy Piper, po polsku, działają lokalnie. „Posłuchaj” odtwarza próbkę autora głosu bez pobierania. Po pobraniu wybierasz głos w Varnelu."
            }
        }
    }
}
