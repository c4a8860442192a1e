import QtQuick

// One card of the welcome screen: the chosen item's name with its tag "Pobrany" or its size,
// its description, then whichever parts fit its state: the picker (while nothing downloads),
// the progress of its download, or its last message. The card's place in the list decides what
// it picks: the first card speech models, any other voices.
Rectangle {
    id: choice
    objectName: "onboarding_choice_row"

    // The welcome screen: its window handle and whether any of its files downloads.
    property Item page: null

    required property int index
    // The role `id` cannot be a property of its own: it is read through the row's model object.
    required property var model
    required property string name
    required property string note
    required property string size_text
    required property string message
    required property string progress_text
    required property real progress
    required property bool downloading
    required property bool has_sample
    required property bool downloaded

    readonly property var main: page ? page.main : null
    readonly property bool download_running: page ? page.download_running : false
    readonly property string item_id: model && model.id !== undefined ? String(model.id) : ""

    width: 560
    height: column.height + 36
    radius: 16
    color: Theme.card
    border.width: 1
    border.color: downloaded ? Theme.accent_border : Theme.card_border

    Column {
        id: column
        objectName: "onboarding_choice_column"
        x: 18
        y: 18
        width: 524
        spacing: 8

        Item {
            id: header
            objectName: "onboarding_choice_header"
            // The tag or the size at the right end; the name takes the rest and is cut there.
            readonly property real side_width: tag_part.item ? tag_part.item.width
                : detail_part.item ? detail_part.item.width : 0
            width: 524
            height: Math.max(Math.ceil(title.implicitHeight), tag_part.item ? 22 : 0,
                             detail_part.item ? Math.ceil(detail_part.item.implicitHeight) : 0)

            Text {
                id: title
                objectName: "onboarding_choice_title"
                width: Math.max(Math.ceil(Math.min(implicitWidth, ellipsis.advanceWidth)),
                                524 - header.side_width - 8)
                height: header.height
                text: choice.name
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: 600
                color: Theme.text_body
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            TextMetrics { id: ellipsis; font: title.font; text: "…" }

            Loader {
                id: tag_part
                active: choice.downloaded
                visible: active
                x: 524 - width
                sourceComponent: Badge {
                    objectName: "onboarding_downloaded_badge"
                    tone: 1
                    text: "Pobrany"
                }
            }
            Loader {
                id: detail_part
                active: !choice.downloaded
                visible: active
                x: 524 - width
                sourceComponent: MutedLabel {
                    objectName: "onboarding_choice_detail"
                    width: Math.ceil(implicitWidth)
                    height: header.height
                    text: choice.size_text
                    font.family: Theme.mono_font
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Text {
            objectName: "onboarding_choice_note"
            width: 524
            text: choice.note
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondary_text
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }

        Loader {
            active: !choice.downloading && !choice.download_running
            visible: active
            sourceComponent: OnboardingChoicePicker { card: choice }
        }

        Loader {
            active: choice.downloading
            visible: active
            sourceComponent: Column {
                objectName: "onboarding_choice_progress"
                width: 524
                spacing: 6
                MutedLabel {
                    objectName: "onboarding_choice_progress_text"
                    width: 524
                    text: choice.progress_text
                    font.family: Theme.mono_font
                    elide: Text.ElideRight
                }
                Rectangle {
                    objectName: "onboarding_choice_track"
                    width: 524
                    height: 8
                    radius: 4
                    color: Theme.track
                    Rectangle {
                        objectName: "onboarding_choice_fill"
                        width: Math.max(0, Math.min(1, choice.progress)) * 524
                        height: 8
                        radius: 4
                        color: Theme.accent
                    }
                }
            }
        }

        Loader {
            active: !choice.downloading && !choice.downloaded && choice.message !== ""
            visible: active
            sourceComponent: MutedLabel {
                objectName: "onboarding_choice_caption"
                width: 524
                text: choice.message
                wrapMode: Text.Wrap
            }
        }
    }
}
