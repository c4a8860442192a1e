import QtQuick
import QtQuick.Controls.Basic

// The standard scroll bar, shown only while its content overflows, in the program's variant.
ScrollBar {
    objectName: "scroll_bar"
    policy: size > 0 && size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    palette.mid: Theme.scroll_handle
    palette.dark: Theme.scroll_handle_pressed
}
