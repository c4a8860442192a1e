import QtQuick
import QtQuick.Layouts
import Qorv

// The floating status pill. It holds no logic: the logic sets its properties and handles its
// four signals; each part of the row exists only while its condition on the properties holds.
Window {
    id: pill_window
    objectName: "pill_window"
    width: 420
    height: 74
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 74
    maximumHeight: 74
    visible: false
    // Frameless, on top, never takes the focus from the window being dictated into. The window
    // is translucent, so only the body is seen; where no compositor blends it the logic shapes
    // the window to the body and sets opaque_form, and the body's edges then blend into its
    // own border colour.
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowDoesNotAcceptFocus
    property bool opaque_form: false
    color: opaque_form ? pill_body.border.color : "transparent"

    property int pill_state: PillState.Hidden
    property string pill_text: ""
    property string pill_timer_text: ""
    property string pill_model_name: ""
    property string pill_action_text: ""
    property bool pill_paused: false
    property bool pill_volume_open: false
    property real pill_volume: 1.0
    property real pill_slide_offset: 0
    property var pill_levels: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
    // The colour that stands for transparency where the system keys it out.
    readonly property color key_colour: Theme.dark ? "#0e100e" : "#fefffe"

    signal pill_action_clicked()
    signal pill_pause_clicked()
    signal pill_cancel_clicked()
    signal pill_volume_changed(real volume)

    // Leaving the reading state always closes the volume slider.
    onPill_stateChanged: if (pill_state !== PillState.Reading) pill_volume_open = false

    Rectangle {
        id: pill_body
        objectName: "pill_body"
        readonly property int left_padding: pill_window.pill_state === PillState.Reading ? 8 : 14
        width: pill_row.implicitWidth + left_padding + 8
        height: 44
        x: (420 - width) / 2
        y: 1 + pill_window.pill_slide_offset
        radius: 22
        border.width: 1
        color: Theme.dark ? "#0f110f" : "#ffffff"
        border.color: {
            const d = Theme.dark
            switch (pill_window.pill_state) {
            case PillState.Pasted: return d ? "#3a4f17" : "#cfe59a"
            case PillState.Notice: return d ? "#5a2a26" : "#f0c4be"
            case PillState.AiWorking: return d ? "#3b3360" : "#d5cdf7"
            default: return d ? "#2a2f2a" : "#d9dcd4"
            }
        }

        RowLayout {
            id: pill_row
            objectName: "pill_row"
            x: pill_body.left_padding
            height: 44
            spacing: pill_window.pill_state === PillState.Reading ? 8 : 12

            PillPart {
                condition: pill_window.pill_state === PillState.Recording
                sourceComponent: PillRecDot { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Recording
                sourceComponent: PillLevelMeter { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Recording
                sourceComponent: PillTimer { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Recognising
                sourceComponent: PillSpinner { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Pasted
                sourceComponent: PillDoneCheck { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Notice
                sourceComponent: PillWarningBadge { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Reading
                sourceComponent: PillVolumeButton { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Reading && pill_window.pill_volume_open
                sourceComponent: PillVolumeSlider { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Reading && pill_window.pill_volume_open
                sourceComponent: PillVolumePercent { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.AiWorking
                sourceComponent: PillAiIcon { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state > PillState.Recording && pill_window.pill_text !== ""
                      && !(pill_window.pill_state === PillState.Reading && pill_window.pill_volume_open)
                sourceComponent: PillMessage { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.AiWorking && pill_window.pill_model_name !== ""
                sourceComponent: PillModelChip { pill: pill_window }
            }
            PillPart {
                condition: (pill_window.pill_state === PillState.Pasted || pill_window.pill_state === PillState.Notice)
                      && pill_window.pill_action_text !== ""
                sourceComponent: PillActionButton { pill: pill_window }
            }
            PillPart {
                condition: pill_window.pill_state === PillState.Reading
                sourceComponent: PillPauseButton { pill: pill_window }
            }
            PillPart {
                condition: [PillState.Recording, PillState.Recognising, PillState.Reading,
                            PillState.AiWorking].includes(pill_window.pill_state)
                sourceComponent: PillCancelButton { pill: pill_window }
            }
            PillPart {
                condition: (pill_window.pill_state === PillState.Pasted || pill_window.pill_state === PillState.Notice)
                      && pill_window.pill_action_text === ""
                sourceComponent: PillEndSpacer { pill: pill_window }
            }
        }
    }

    // One optional part: built while its condition holds, dropped with all its state otherwise.
    // Its width in the row is its own preferred width.
    component PillPart: Loader {
        property bool condition: false
        active: condition
        visible: active
        Layout.preferredHeight: 44
        Layout.preferredWidth: item ? item.implicitWidth : 0
        Layout.minimumWidth: Layout.preferredWidth
        Layout.maximumWidth: Layout.preferredWidth
    }
}
