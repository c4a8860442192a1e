import QtQuick

// One recent dictation: a 60 px line of its time, its text (wrapped, cut with an ellipsis in
// its 38 px box) and a badge telling the AI mode or the dictionary's fixes; a divider under
// every line but the last.
Item {
    id: root
    objectName: "recent_dictation_row"

    required property int index
    required property string time
    required property string text
    required property string mode_label
    required property int fixes
    required property int mode_tone

    property real time_width: 42
    property bool last: true

    // The mode when a language model ran, else the dictionary's fixes (Polish plural of
    // "poprawka" by the number itself: 12 to 14 and 22 to 24 take "poprawek" too).
    readonly property string badge_text: mode_tone !== 0 ? mode_label
        : fixes < 1 ? "Surowy"
        : fixes === 1 ? "1 poprawka"
        : fixes <= 4 ? fixes + " poprawki"
        : fixes + " poprawek"
    readonly property int badge_tone: mode_tone !== 0 ? 2 : fixes > 0 ? 1 : 0

    // A mode may be named at any length: beyond 200 px its badge is cut inside itself rather
    // than widening the page, and it leaves the text at least 100 px.
    readonly property real badge_least: Math.min(badge.implicitWidth, 200)
    readonly property real min_width: time_width + 14 + 14 + badge_least

    height: 60 + (last ? 0 : 1)

    Item {
        id: line
        objectName: "recent_dictation_line"
        width: root.width
        height: 60

        Text {
            objectName: "recent_dictation_time"
            y: 11
            width: root.time_width
            height: 38
            text: root.time
            textFormat: Text.PlainText
            font.family: Theme.mono_font
            font.pixelSize: 12
            color: Theme.faint_text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Text {
            objectName: "recent_dictation_text"
            x: root.time_width + 14
            y: 11
            width: Math.max(0, badge.x - 14 - x)
            height: 38
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.button_text
            // Word boundaries first; a word longer than the line is broken rather than
            // running into the badge.
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
        Badge {
            id: badge
            objectName: "recent_dictation_badge"
            x: line.width - width
            y: 11
            width: Math.min(implicitWidth,
                            Math.max(root.badge_least, line.width - root.time_width - 14 - 14 - 100))
            text: root.badge_text
            tone: root.badge_tone
        }
    }

    Loader {
        active: !root.last
        visible: active
        y: 60
        width: root.width
        height: 1
        sourceComponent: Divider {
            objectName: "recent_dictation_divider"
            height: 1
        }
    }
}
