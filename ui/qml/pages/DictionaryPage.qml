import QtQuick
// Named, so that its TabButton does not hide the program's own.
import QtQuick.Controls.Basic as Controls

// Page 2, "Słownik": the three user lists of the dictionary (correction pairs, vocabulary words,
// the reader's pronunciations) in three tabs, and the import and export of the dictionary file.
// The selected tab, the last file message and the lists live in the window, so they outlive the
// page; only what is typed into a tab's fields lives here, and goes with the tab.
Item {
    id: page
    objectName: "dictionary_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    // Without a window the first tab is shown and no message.
    readonly property int tab: main ? main.dictionary_tab : 0
    readonly property string message: main ? main.dictionary_message : ""

    // C: the scrolled content's width less the 36 px margins on both sides.
    readonly property real content_width: view.contentWidth - 72
    // The column's least size. Qt Quick positioners report none, so it is summed here: the widest
    // child's least width with the margins, and every child's height with the 14 px gaps and the
    // 30 px above and below.
    readonly property real column_min_width: Math.max(header_row.min_width, tabs.implicitWidth,
        tab_min_width(pairs_slot), tab_min_width(words_slot), tab_min_width(pronunciations_slot)) + 72
    readonly property real column_min_height: content.height + 60

    // A list's row count: the window's lists are plain arrays until the logic first fills them.
    function count_of(list) {
        if (!list) return 0
        return list.count !== undefined ? list.count : list.length
    }
    function tab_min_width(slot) { return slot.item ? slot.item.min_width : 0 }

    Flickable {
        id: view
        objectName: "dictionary_scroll_view"
        anchors.fill: parent
        contentWidth: Math.max(width, page.column_min_width)
        contentHeight: Math.max(height, page.column_min_height)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Controls.ScrollBar.vertical: ThemeScrollBar { objectName: "dictionary_vertical_bar" }
        Controls.ScrollBar.horizontal: ThemeScrollBar { objectName: "dictionary_horizontal_bar" }

        Column {
            id: content
            objectName: "dictionary_content"
            x: 36
            y: 30
            width: page.content_width
            spacing: 14

            Item {
                id: header_row
                objectName: "dictionary_header_row"
                readonly property real min_width: header.title_width + 8 + import_button.width + 8
                    + export_button.width
                width: content.width
                height: Math.max(header.implicitHeight, 32)

                PageHeader {
                    id: header
                    width: header_row.width - 8 - import_button.width - 8 - export_button.width
                    height: header_row.height
                    title: "Słownik"
                    note: "Jeden słownik dla dyktowania i Vedarev: co model pisze, jakie są Twoje słowa i jak Varnel ma je czytać."
                }
                // Both buttons at the foot of the row, level with the last line of the header.
                TextButton {
                    id: import_button
                    objectName: "dictionary_import_button"
                    x: header.width + 8
                    y: Math.max(0, header_row.height - 32)
                    width: implicitWidth
                    text: "Importuj"
                    onClicked: if (page.main) page.main.dictionary_file(false)
                }
                TextButton {
                    id: export_button
                    objectName: "dictionary_export_button"
                    x: import_button.x + import_button.width + 8
                    y: import_button.y
                    width: implicitWidth
                    text: "Eksportuj"
                    onClicked: if (page.main) page.main.dictionary_file(true)
                }
            }

            Loader {
                active: page.message !== ""
                visible: active
                sourceComponent: MutedLabel {
                    objectName: "dictionary_status_text"
                    width: content.width
                    text: page.message
                    wrapMode: Text.Wrap
                }
            }

            Item {
                objectName: "dictionary_tab_bar"
                width: content.width
                height: 41

                Row {
                    id: tabs
                    objectName: "dictionary_tab_row"
                    height: 40
                    spacing: 4
                    Repeater {
                        model: [
                            { prefix: "Poprawki · ", list: "dictionary_pairs" },
                            { prefix: "Moje słowa · ", list: "dictionary_words" },
                            { prefix: "Wymowa Vedarev · ", list: "dictionary_pronunciations" }
                        ]
                        delegate: TabButton {
                            required property int index
                            required property var modelData
                            width: implicitWidth
                            height: 40
                            text: modelData.prefix
                                + page.count_of(page.main ? page.main[modelData.list] : null)
                            selected: page.tab === index
                            onClicked: if (page.main) page.main.dictionary_tab = index
                        }
                    }
                }
                Divider {
                    y: 40
                    width: parent.width
                    height: 1
                }
            }

            Loader {
                id: pairs_slot
                active: page.tab === 0
                visible: active
                sourceComponent: DictionaryTab {
                    objectName: "dictionary_pairs_tab"
                    width: content.width
                    help: "Dokładnie to, co pisze model → to, co ma się wkleić. Mogą być całe zwroty. Poprawki z Historii trafiają tu same."
                    middle_text: "→"
                    placeholder_a: "model pisze, np. kworw agency"
                    placeholder_b: "ma być, np. QORV Agency"
                    rows: page.main ? page.main.dictionary_pairs : []
                    row: Component {
                        DictionaryPairRow {
                            onRemove: if (page.main) page.main.remove_pair(index)
                        }
                    }
                    onAdd: (a, b) => { if (page.main) page.main.add_pair(a, b) }
                }
            }

            Loader {
                id: words_slot
                active: page.tab === 1
                visible: active
                sourceComponent: DictionaryTab {
                    objectName: "dictionary_words_tab"
                    width: content.width
                    help: "Słowa, które model ma poprawiać, gdy usłyszy coś podobnego. Nazwy z dużej litery dostają też polskie końcówki (Dokploy → Dokploya)."
                    two_fields: false
                    placeholder_a: "np. Dokploy"
                    rows: page.main ? page.main.dictionary_words : []
                    row: Component {
                        DictionaryWordRow {
                            onRemove: if (page.main) page.main.remove_word(index)
                        }
                    }
                    onAdd: (a, b) => { if (page.main) page.main.add_word(a) }
                }
            }

            Loader {
                id: pronunciations_slot
                active: page.tab === 2
                visible: active
                sourceComponent: DictionaryTab {
                    objectName: "dictionary_pronunciations_tab"
                    width: content.width
                    help: "Jak Varnel ma przeczytać dane słowo (zapis fonetyczny po polsku)."
                    help_wraps: false
                    middle_text: "czytaj jako"
                    middle_muted: true
                    placeholder_a: "słowo, np. Dokploy"
                    placeholder_b: "np. Dokploj"
                    rows: page.main ? page.main.dictionary_pronunciations : []
                    row: Component {
                        DictionaryPairRow {
                            pronunciation: true
                            onRemove: if (page.main) page.main.remove_pronunciation(index)
                        }
                    }
                    onAdd: (a, b) => { if (page.main) page.main.add_pronunciation(a, b) }
                }
            }
        }
    }
}
