import QtQuick
import Qorv

// The pill's message on one line. While recognising it pulses between a bright and a muted
// colour; every change of colour fades over 500 ms.
Item {
    id: root
    objectName: "pill_message"
    property var pill: null
    readonly property int state_code: pill ? pill.pill_state : PillState.Hidden
    property real clock: NumberRules.now()
    // Bright for the first half of each 1440 ms period of the clock.
    readonly property bool bright: 0.5 + 0.5 * Math.sin(clock * 0.25 * Math.PI / 180) > 0.5
    implicitWidth: Math.ceil(label.implicitWidth)
    implicitHeight: 44

    FrameAnimation {
        running: root.state_code === PillState.Recognising
        onTriggered: root.clock = NumberRules.now()
    }

    Text {
        id: label
        objectName: "pill_message_text"
        height: 44
        text: root.pill ? root.pill.pill_text : ""
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 500
        verticalAlignment: Text.AlignVCenter
        color: root.state_code === PillState.Recognising
               ? (root.bright ? (Theme.dark ? "#f1f3ee" : "#141613") : Theme.muted_text)
               : Theme.text_body
        Behavior on color { ColorAnimation { duration: 500 } }
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text === ""
    }
}
