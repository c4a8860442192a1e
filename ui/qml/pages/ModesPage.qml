import QtQuick
import QtQuick.Controls.Basic

// Page 3, "Tryby": the dictation modes as cards, two to a line, and under them the editor of the
// mode chosen last. The page keeps nothing of its own: it shows window properties that the
// logic fills and answers every action with a window callback or property.
Item {
    id: page
    objectName: "modes_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    // The editor's left column: 42 % of the window's width less the sidebar (230), the page
    // margins (72), the card padding (40) and the column gap (24).
    readonly property real left_column_width: 0.42 * ((main ? main.width : 0) - 366)
    // W: the width of the scrolled content, the viewport's while everything fits.
    readonly property real content_width: view.contentWidth
    // Two cards to a line, 14 px apart, inside the 36 px margins.
    readonly property real card_width: (content_width - 36 - 36 - 14) * 0.5
    readonly property int card_count: cards.count
    readonly property real cards_height: card_count > 0 ? 170 * Math.ceil(card_count / 2) - 14 : 0

    // The content column's least size: the widest cell and every cell's height, with the
    // margins (36 at the sides, 30 above and below) and the spacing of 16.
    readonly property real column_min_width: Math.max(header_row.min_width, editor.min_width) + 72
    readonly property real column_min_height: 30 + header_row.height + 16
        + (card_count > 0 ? cards_height + 16 : 0) + editor.height + 30

    Flickable {
        id: view
        objectName: "modes_scroll_view"
        anchors.fill: parent
        contentWidth: Math.max(width, page.column_min_width)
        contentHeight: Math.max(height, page.column_min_height)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThemeScrollBar {}
        ScrollBar.horizontal: ThemeScrollBar {}

        Column {
            id: content
            objectName: "modes_content"
            x: 36
            y: 30
            width: page.content_width - 72
            spacing: 16

            Item {
                id: header_row
                objectName: "modes_header_row"
                readonly property real min_width: header.title_width + new_mode_button.width
                width: content.width
                height: Math.max(header.implicitHeight, 32)

                PageHeader {
                    id: header
                    objectName: "modes_header"
                    width: header_row.width - new_mode_button.width
                    height: header_row.height
                    title: "Tryby"
                    note: "Każdy tryb ma swój skrót i swój model. Zwykłe dyktowanie zostaje szybkie, AI włącza się tylko tam, gdzie chcesz."
                }
                TextButton {
                    id: new_mode_button
                    objectName: "new_mode_button"
                    // At the foot of the header row, whatever the note's lines.
                    x: header_row.width - width
                    y: Math.max(header_row.height - 32, 0)
                    width: implicitWidth
                    text: "+ Nowy tryb"
                    onClicked: if (page.main) page.main.new_mode()
                }
            }

            Item {
                objectName: "mode_cards_area"
                width: content.width
                height: page.cards_height

                Repeater {
                    id: cards
                    model: page.main ? page.main.mode_rows : []
                    delegate: ModeRow {
                        main: page.main
                        card_width: page.card_width
                    }
                }
            }

            ModeEditorCard {
                id: editor
                main: page.main
                width: content.width
                left_width: page.left_column_width
            }
        }
    }
}
