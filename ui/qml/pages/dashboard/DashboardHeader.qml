import QtQuick
import Qorv

// The dashboard's first row: the greeting over the hint how to dictate (its wording follows the
// trigger style), and on the right the speech-model and AI badges, centred against the whole
// header. Nothing in it wraps or elides: `min_width` is what it needs side by side.
Item {
    id: root
    objectName: "dashboard_header"

    property var main: null

    // The toggle style says "Kliknij"; automatic, hold and any other value "Przytrzymaj".
    readonly property bool toggle_style: (main ? main.dictate_mode : HotkeyMode.Automatic)
                                         === HotkeyMode.Toggle

    readonly property real left_width: Math.max(Math.ceil(greeting.implicitWidth),
                                                rest_text.x + rest_text.width)
    readonly property real right_width: speech_badge.implicitWidth + 8 + ai_badge.implicitWidth
    readonly property real min_width: left_width + right_width + 24

    implicitHeight: greeting.height + 6 + hint_row.height

    Item {
        id: left_block
        objectName: "dashboard_header_left"
        width: root.left_width
        height: root.height

        Text {
            id: greeting
            objectName: "dashboard_greeting"
            width: left_block.width
            height: Math.ceil(implicitHeight)
            text: "Dzień dobry, Anna"
            textFormat: Text.PlainText
            font.family: Theme.display_font
            font.pixelSize: 28
            font.weight: 600
            color: Theme.text_strong
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }

        Item {
            id: hint_row
            objectName: "dashboard_hint_row"
            y: greeting.height + 6
            width: left_block.width
            height: Math.max(22, Math.ceil(verb_text.implicitHeight),
                             Math.ceil(rest_text.implicitHeight))

            Text {
                id: verb_text
                objectName: "dashboard_hint_verb"
                width: Math.ceil(implicitWidth)
                height: hint_row.height
                text: root.toggle_style ? "Kliknij" : "Przytrzymaj"
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.muted_text
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
            ChoiceChip {
                id: hotkey_chip
                objectName: "dashboard_hotkey_chip"
                x: verb_text.width + 6
                y: 1
                width: implicitWidth
                height: 22
                text: root.main ? root.main.dictate_hotkey_label : ""
                selected: false
            }
            Text {
                id: rest_text
                objectName: "dashboard_hint_rest"
                x: hotkey_chip.x + hotkey_chip.width + 6
                width: Math.ceil(implicitWidth)
                height: hint_row.height
                text: root.toggle_style
                      ? "i mów. Kliknij znowu, a tekst wskoczy tam, gdzie masz kursor."
                      : "i mów. Puść, a tekst wskoczy tam, gdzie masz kursor."
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.muted_text
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }
    }

    Item {
        id: right_block
        objectName: "dashboard_header_right"
        x: root.width - width
        width: root.right_width
        height: root.height

        Item {
            id: badge_row
            objectName: "dashboard_badge_row"
            y: Math.max(root.height - 22, 0) / 2
            width: right_block.width
            height: 22

            Badge {
                id: speech_badge
                objectName: "speech_model_badge"
                width: implicitWidth
                text: root.main ? root.main.asr_status_text : ""
                tone: root.main && root.main.asr_ready ? 1 : 0
                dot: true
            }
            Badge {
                id: ai_badge
                objectName: "ai_badge"
                x: speech_badge.width + 8
                width: implicitWidth
                text: root.main ? root.main.ai_modes_summary : ""
                tone: root.main && root.main.ai_modes_active ? 2 : 0
                dot: false
            }
        }
    }
}
