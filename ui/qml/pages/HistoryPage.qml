import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts

// The history page: title, search box and mode filter, the suggestion banner after a
// correction, the subtitle, the empty-list line and the virtualising list of past dictations.
// Open correction editors live here, keyed by their entry, so that a rebuild of the rows or
// scrolling a card out of view keeps them and what was typed into them.
Item {
    id: page
    objectName: "history_page"
    // The main window's root, given by the page's slot; null leaves every click without effect.
    property var main: null

    // C: the width of every child but the list.
    readonly property real content_width: width - 60
    readonly property string search: main ? main.history_search : ""
    readonly property int mode_filter: main ? main.history_mode_filter : 0
    readonly property int total: main ? main.history_total : 0
    // history_rows holds [] until the first build, which has no count.
    readonly property int row_count: main && main.history_rows && main.history_rows.count
        ? main.history_rows.count : 0

    // The rows change in place, so the list keeps its place by itself; a search or mode filter
    // changes them wholesale. The entry at the top when the filtering began, and how far its
    // top lay above the view's, bring the list back there once the filter is cleared; a list
    // that was at its top goes back to its top, where what was dictated meanwhile shows.
    readonly property bool filtered: search !== "" || mode_filter !== 0
    property string place_key: ""
    property real place_offset: 0
    property bool place_at_top: false
    onFilteredChanged: {
        if (filtered) {
            const i = list.indexAt(0, list.contentY)
            const item = i >= 0 ? list.itemAtIndex(i) : null
            place_key = item ? item.entry_key : ""
            place_offset = item ? item.y - list.contentY : 0
            place_at_top = list.atYBeginning
        }
    }
    Connections {
        // history_rows is [] until the first build made the model.
        target: page.main && page.main.history_rows && page.main.history_rows.row_of
            ? page.main.history_rows : null
        // Rows of a filter typed before the clear may land first: the place waits for its entry.
        function onReplaced() {
            if (page.filtered || page.place_key === "") return
            const i = page.main.history_rows.row_of(page.place_key)
            if (i < 0) return
            list.forceLayout()
            if (page.place_at_top) {
                list.positionViewAtBeginning()
            } else {
                list.positionViewAtIndex(i, ListView.Beginning)
                list.contentY -= page.place_offset
            }
            page.place_key = ""
        }
    }

    // entry_key -> the unsaved text of that entry's open editor.
    property var editor_texts: ({})
    property int editors_revision: 0

    function editor_open(key) {
        return Object.prototype.hasOwnProperty.call(editor_texts, key)
    }
    function editor_text(key) {
        return editor_open(key) ? editor_texts[key] : ""
    }
    function open_editor(key, text) {
        editor_texts[key] = text
        editors_revision++
    }
    // Every keystroke lands here; no binding needs to hear of it.
    function keep_editor_text(key, text) {
        if (editor_open(key)) editor_texts[key] = text
    }
    function close_editor(key) {
        delete editor_texts[key]
        editors_revision++
    }

    ColumnLayout {
        id: root_column
        objectName: "history_column"
        x: 36
        y: 30
        width: Math.max(page.content_width, 50)
        height: Math.max(0, page.height - 30)
        spacing: 14

        RowLayout {
            id: header
            objectName: "history_header"
            Layout.preferredWidth: page.content_width
            // A nested layout would stretch by default; the list alone takes the free height.
            Layout.fillWidth: false
            Layout.fillHeight: false
            Layout.preferredHeight: Math.max(36, Math.ceil(title.implicitHeight))
            spacing: 8

            Text {
                id: title
                objectName: "history_title"
                Layout.fillHeight: true
                text: "Historia"
                textFormat: Text.PlainText
                font.family: Theme.display_font
                font.pixelSize: 28
                font.weight: 600
                color: Theme.text_strong
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            Item {
                objectName: "history_header_spacer"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.preferredWidth: 0
            }
            Rectangle {
                id: search_box
                objectName: "history_search_box"
                Layout.minimumWidth: 270
                Layout.preferredWidth: 270
                Layout.maximumWidth: 270
                Layout.preferredHeight: 36
                // Box and drop-down keep to the top should the title be taller than 36.
                Layout.alignment: Qt.AlignTop
                color: Theme.card
                border.width: 1
                border.color: Theme.card_border
                radius: 10

                Item {
                    objectName: "history_search_icon"
                    x: 12
                    width: 16
                    height: 36
                    Icon {
                        y: 10
                        width: 16
                        height: 16
                        name: "search"
                        colour: Theme.muted_text
                    }
                }
                TextField {
                    id: search_field
                    objectName: "history_search_field"
                    x: 28
                    width: 242
                    bare: true
                    placeholder: "Szukaj w dyktowaniach"
                    text: page.search
                    onEdited: (typed) => {
                        if (!page.main) return
                        page.main.history_search = typed
                        page.main.history_filter(typed, page.main.history_mode_filter)
                    }
                }
            }
            Dropdown {
                id: mode_dropdown
                objectName: "history_mode_dropdown"
                Layout.fillWidth: false
                Layout.minimumWidth: 170
                Layout.preferredWidth: 170
                Layout.maximumWidth: 170
                Layout.preferredHeight: 36
                Layout.alignment: Qt.AlignTop
                Layout.rightMargin: 12
                color: Theme.card
                border.color: Theme.card_border
                radius: 10
                options: page.main ? page.main.history_mode_options : []
                current_index: page.mode_filter
                // The label follows the window's index, also after a rebuild of the options.
                current_value: {
                    const o = page.main ? page.main.history_mode_options : []
                    const i = page.mode_filter
                    return i >= 0 && i < o.length ? o[i] : ""
                }
                onPicked: {
                    if (!page.main) return
                    page.main.history_mode_filter = current_index
                    page.main.history_filter(page.main.history_search,
                                             page.main.history_mode_filter)
                }
            }
        }

        Loader {
            objectName: "history_banner_slot"
            active: page.main !== null && page.main.suggestion_shown
            visible: active
            Layout.preferredWidth: page.content_width
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: HistorySuggestionBanner {
                main: page.main
                width: page.content_width
            }
        }

        MutedLabel {
            objectName: "history_subtitle"
            Layout.preferredWidth: page.content_width
            text: page.search !== "" || page.mode_filter !== 0 ? "Wyniki wyszukiwania"
                : page.total + " dyktowań · nagrania 30 ostatnich zostają do odsłuchu i testów modeli"
        }

        Loader {
            objectName: "history_empty_slot"
            active: page.row_count === 0
            visible: active
            Layout.preferredWidth: page.content_width
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: Text {
                objectName: "history_empty_text"
                width: page.content_width
                text: page.total !== 0 ? "Nic nie pasuje do wyszukiwania."
                    : "Pusto. Pierwsze dyktowanie pojawi się tutaj."
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.muted_text
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }

        ListView {
            id: list
            objectName: "history_list"
            Layout.preferredWidth: Math.max(page.content_width, 50)
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: page.main ? page.main.history_rows : null
            // No current row: rows that come or go above one would move it, and the view gives
            // the keyboard to its current row, away from an editor being typed in.
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: ""
            Controls.ScrollBar.vertical: ThemeScrollBar {}
            Controls.ScrollBar.horizontal: ThemeScrollBar {}
            delegate: HistoryRow {
                main: page.main
                editors: page
                width: list.width
            }
        }
    }
}
