import QtQuick
import Qorv

// One language-model provider: its name over where it runs or whether its key is saved, its
// connection state as a badge and whether using it costs money. It only shows; keys and
// addresses are edited on the settings page.
Item {
    id: row
    objectName: "provider_status_row"

    // Its row of provider_rows, read from the list: the role `model` (the provider's default
    // model) hides a delegate's model object.
    property var record: ({})
    property string key_saved_text: ""

    readonly property string subtitle_text: record.local ? "Na tym komputerze · " + record.base_url
        : !record.key_saved ? "Bez klucza"
        : key_saved_text + (record.model !== "" ? " · " + record.model : "")
    readonly property string status_text: record.status === ProviderState.Working ? "Połączony"
        : record.status === ProviderState.Failed ? "Błąd"
        : record.local ? "Lokalnie"
        : record.key_saved ? "Klucz zapisany"
        : "Niepołączony"
    readonly property int status_tone: record.status === ProviderState.Working ? 1
        : record.status === ProviderState.Failed ? 5 : 0
    readonly property string cost_text: record.local ? "Bez opłat"
        : record.key_saved ? "Płatne za użycie" : ""

    // Short of room the name and the subtitle give way down to their ellipsis (a provider may
    // be named at any length); each is whole in its tooltip.
    readonly property real fixed_cells: 130 + 140 + 2 * 14
    readonly property real name_width: Math.ceil(name_text.implicitWidth)
    readonly property real min_width: Math.ceil(ellipsis.width) + fixed_cells
    readonly property real pref_width:
        Math.max(name_width, Math.ceil(subtitle.implicitWidth)) + fixed_cells
    readonly property real content_height: Math.max(
        Math.ceil(name_text.implicitHeight) + 3 + Math.ceil(subtitle.implicitHeight), 22,
        Math.ceil(cost.implicitHeight)) + 28

    height: 1 + content_height

    TextMetrics {
        id: ellipsis
        font: subtitle.font
        text: "…"
    }

    Divider {
        objectName: "provider_status_divider"
        width: row.width
        height: 1
    }

    Item {
        id: content
        objectName: "provider_status_content"
        y: 1
        width: row.width
        height: row.content_height

        Item {
            id: text_column
            objectName: "provider_status_text_column"
            y: 14
            width: Math.max(0, content.width - row.fixed_cells)
            height: content.height - 28

            Text {
                id: name_text
                objectName: "provider_status_name"
                width: text_column.width
                height: Math.ceil(implicitHeight)
                text: row.record.name ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: 600
                color: Theme.text_body
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
                TextTip {}
            }
            MutedLabel {
                id: subtitle
                objectName: "provider_status_subtitle"
                y: name_text.height + 3
                width: text_column.width
                height: Math.ceil(implicitHeight)
                text: row.subtitle_text
                elide: Text.ElideRight
                TextTip {}
            }
        }

        Item {
            id: status_cell
            objectName: "provider_status_cell"
            x: content.width - 140 - 14 - 130
            y: 14
            width: 130
            height: content.height - 28

            Item {
                objectName: "provider_status_badge_holder"
                y: Math.max(0, status_cell.height - 22) / 2
                width: 130
                height: 22

                Badge {
                    objectName: "provider_status_badge"
                    text: row.status_text
                    tone: row.status_tone
                }
            }
        }

        MutedLabel {
            id: cost
            objectName: "provider_status_cost"
            x: content.width - 140
            y: 14
            width: 140
            height: content.height - 28
            text: row.cost_text
            verticalAlignment: Text.AlignVCenter
        }
    }
}
