import QtQuick

// "Użyj" or the self-test of a speech-model row: at least 100 px wide, dimmed and deaf to
// clicks while the model's download or test runs.
TextButton {
    property bool busy: false
    width: Math.max(implicitWidth, 100)
    height: 32
    opacity: busy ? 0.45 : 1
    enabled: !busy
}
