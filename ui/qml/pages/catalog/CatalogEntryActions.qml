import QtQuick

// The buttons of a card, each present only while its condition holds: listen, download, use,
// set in the modes, test, delete. Each is as wide as its content; the one growing button
// present (download, use, modes, or test while the entry is in use) takes the rest of the row.
// Where the contents do not fit, the listen button first shows only its icon; where they still
// do not, the widest buttons are narrowed to one common width that fills the row, and their
// labels are cut; the short ones stay whole.
// Clicks pass the entry's id as it is at the moment of the click; while the bar is settling
// (it has just taken the place of a download's progress) clicks do nothing.
Item {
    id: bar
    objectName: "catalog_entry_actions"

    property var main: null
    property string entry_id: ""
    property int category: 0
    property bool active: false
    property bool has_sample: false
    property bool downloaded: false
    // A partial download is kept: the download button says it goes on.
    property bool resumable: false
    property bool settling: false

    readonly property bool playing: main ? main.sample_playing_id === entry_id : false
    readonly property var parts: [listen, download, use, modes, test, remove]
    readonly property int present: {
        let n = 0
        for (const p of parts) if (p.item) ++n
        return n
    }
    // The contents with their labels do not fit: the listen button gives up its label first.
    readonly property bool listen_icon_only: {
        let used = Math.max(0, present - 1) * 8
        for (const p of parts) if (p.item) used += p.item.content_width
        return listen.item !== null && used > width
    }
    // What the row leaves after every present button's shown width and the gaps.
    readonly property real spare: {
        let used = Math.max(0, present - 1) * 8
        for (const p of parts) if (p.item) used += p.item.shown_width
        return Math.max(0, width - used)
    }
    // The widest a button may be: the contents' own widths while they fit, else the common
    // width at which the narrowed buttons and the whole ones fill the row exactly.
    readonly property real cap: {
        const widths = []
        for (const p of parts) if (p.item) widths.push(p.item.shown_width)
        widths.sort((a, b) => a - b)
        let room = width - Math.max(0, widths.length - 1) * 8
        for (let i = 0; i < widths.length; ++i) {
            const left = widths.length - i
            if (widths[i] * left > room) return Math.max(0, room / left)
            room -= widths[i]
        }
        return Infinity
    }

    height: present > 0 ? 32 : 0

    Row {
        spacing: 8

        Loader {
            id: listen
            active: bar.has_sample
            visible: active
            sourceComponent: ActionButton {
                objectName: "catalog_listen_button"
                width: Math.min(shown_width, bar.cap)
                icon_only: bar.listen_icon_only
                icon: bar.playing ? "stop" : "play"
                icon_part: "catalog_listen_icon"
                text: bar.playing ? "Zatrzymaj" : "Posłuchaj"
                onClicked: if (bar.main && !bar.settling) bar.main.listen_sample(bar.entry_id)
            }
        }
        Loader {
            id: download
            active: !bar.downloaded
            visible: active
            sourceComponent: ActionButton {
                objectName: "catalog_download_button"
                width: Math.min(shown_width, bar.cap) + bar.spare
                primary: true
                icon: "down"
                icon_part: "catalog_download_icon"
                text: bar.resumable ? "Pobierz dalej"
                    : bar.category === 0 ? "Pobierz i przetestuj" : "Pobierz"
                onClicked: if (bar.main && !bar.settling) bar.main.download_model(bar.entry_id)
            }
        }
        Loader {
            id: use
            active: bar.downloaded && !bar.active && bar.category !== 2
            visible: active
            sourceComponent: ActionButton {
                objectName: "catalog_use_button"
                width: Math.min(shown_width, bar.cap) + bar.spare
                text: "Użyj"
                onClicked: if (bar.main && !bar.settling) bar.main.use_model(bar.entry_id)
            }
        }
        Loader {
            id: modes
            active: bar.downloaded && bar.category === 2
            visible: active
            sourceComponent: ActionButton {
                objectName: "catalog_modes_button"
                width: Math.min(shown_width, bar.cap) + bar.spare
                text: "Ustaw w Trybach"
                onClicked: if (bar.main && !bar.settling) bar.main.current_page = 3
            }
        }
        Loader {
            id: test
            active: bar.downloaded && bar.category === 0
            visible: active
            sourceComponent: ActionButton {
                objectName: "catalog_test_button"
                width: Math.min(shown_width, bar.cap) + (bar.active ? bar.spare : 0)
                text: bar.active ? "Testuj ponownie" : "Testuj"
                onClicked: if (bar.main && !bar.settling) bar.main.test_model(bar.entry_id)
            }
        }
        Loader {
            id: remove
            active: bar.downloaded && !bar.active
            visible: active
            sourceComponent: ActionButton {
                objectName: "catalog_delete_button"
                width: Math.min(shown_width, bar.cap)
                text: "Usuń"
                onClicked: if (bar.main && !bar.settling) bar.main.delete_model(bar.entry_id)
            }
        }
    }
}
