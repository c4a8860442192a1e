import QtQuick
import Qorv

// The touch area of the buttons, rows, switches and links of the pages and the pill: the
// pointing hand, the hover state, and `activated` for a click that begins a gesture
// (ClickGesture). The later clicks of a double or triple click do nothing, wherever they land:
// the first click may have changed what lies under the pointer (a button took another's place,
// the row below moved up), and a second click must not act on what came there.
MouseArea {
    id: area

    signal activated()

    // Read once made, so the watch of presses runs before the first press comes.
    readonly property bool repeat_press: ClickGesture.repeat

    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    onClicked: if (!ClickGesture.repeat) area.activated()
}
