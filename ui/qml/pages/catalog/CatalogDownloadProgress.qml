import QtQuick

// The running download of a card: its progress text with the "Anuluj" link, above a thin bar.
// The link is there only while a stop can take effect: while bytes still arrive, however full
// the bar (a catalog's size is only a guess); it goes once the download has ended and the logic
// unpacks (and no longer looks at a stop), or the entry counts as downloaded; the bar stays until
// the download's status is gone. A text too long for a narrow
// card first drops two spaces and the dot ("4/24 MB 1,0 MB/s"), then puts the speed on a second
// line, so the speed stays readable; only what is still too long is cut with "…", 8 px short of
// the link.
Item {
    id: root
    objectName: "catalog_download_progress"

    property var main: null
    property string entry_id: ""
    property string progress_text: ""
    property real progress: 0
    property bool downloaded: false
    property bool unpacking: false

    height: text_row.height + 6 + 8

    Item {
        id: text_row
        width: root.width
        height: Math.max(progress_label.implicitHeight, cancel.item ? cancel.item.implicitHeight : 0)

        MutedLabel {
            id: progress_label
            objectName: "catalog_progress_text"
            width: Math.max(0, text_row.width - (cancel.item ? cancel.width + 8 : 0))
            height: text_row.height
            text: progress_fit.fitting(root.progress_text, width)
            font.family: Theme.mono_font
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        FontMetrics {
            id: progress_fit
            font: progress_label.font
            // "120 / 487 MB · 4,0 MB/s" as it is, or the first shorter form that fits `room`.
            function fitting(text, room) {
                const fits = t => Math.ceil(advanceWidth(t)) <= room
                if (fits(text)) return text
                const tight = text.replace(" / ", "/").replace(" MB · ", " MB ")
                if (fits(tight)) return tight
                const speed = text.indexOf(" · ")
                return speed < 0 ? text : text.slice(0, speed) + "\n" + text.slice(speed + 3)
            }
        }
        Loader {
            id: cancel
            active: !root.downloaded && !root.unpacking
            visible: active
            x: text_row.width - width
            height: text_row.height
            sourceComponent: Text {
                objectName: "catalog_cancel_button"
                width: Math.ceil(implicitWidth)
                text: "Anuluj"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: touch.containsMouse ? Theme.link_hover : Theme.link
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""

                // Exactly over the text, as a link in running text would be.
                ClickArea {
                    id: touch
                    anchors.fill: parent
                    onActivated: if (root.main) root.main.cancel_download(root.entry_id)
                }
            }
        }
    }

    Rectangle {
        objectName: "catalog_progress_track"
        y: text_row.height + 6
        width: root.width
        height: 8
        radius: 4
        color: Theme.track

        Rectangle {
            objectName: "catalog_progress_fill"
            width: root.width * root.progress
            height: 8
            radius: 4
            color: Theme.accent
        }
    }
}
