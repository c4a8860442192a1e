pragma Singleton
import QtQuick
import Qorv

// The palette of the whole UI. Every colour is a dark/light pair picked by `dark`;
// a switch of `dark` repaints every window at once.
QtObject {
    objectName: "theme"

    property bool dark: true

    readonly property color accent: "#b4e925"
    readonly property color accent_soft: dark ? "#1a2410" : "#eef7d6"
    readonly property color accent_border: dark ? "#3a4f17" : "#cfe59a"
    readonly property color accent_faint: dark ? "#141a0e" : "#f5fbe6"
    // Shared with the page models, which write it into the history's styled texts.
    readonly property color accent_text: dark ? SharedColours.accent_text_dark : SharedColours.accent_text_light
    readonly property color chart_bar: dark ? "#2a302a" : "#dde1d8"
    readonly property color background: dark ? "#0b0c0b" : "#f4f5f1"
    readonly property color button_text: dark ? "#dfe3dc" : "#2a2e29"
    readonly property color card: dark ? "#131513" : "#ffffff"
    readonly property color card_border: dark ? "#232723" : "#e3e6df"
    readonly property color neutral_soft: dark ? "#171a17" : "#f0f1ed"
    readonly property color neutral_text: dark ? "#a3a9a1" : "#5f665d"
    readonly property string display_font: "Space Grotesk"
    readonly property color faint_text: dark ? "#7d847b" : "#7a8178"
    readonly property color button_hover: dark ? "#222622" : "#e3e6de"
    readonly property color input_bg: dark ? "#0e100e" : "#fafbf8"
    readonly property color chip_bg: dark ? "#1a1d1a" : "#f0f1ed"
    readonly property color track: dark ? "#1f231f" : "#eef0eb"
    readonly property color link: dark ? "#b4e925" : "#4c7a00"
    readonly property color link_hover: dark ? "#d2ff4d" : "#2c4a00"
    readonly property string mono_font: "JetBrains Mono"
    readonly property color muted_text: dark ? "#8f968d" : "#5f665d"
    readonly property color nav_active_bg: dark ? "#1a1e18" : "#ffffff"
    readonly property color secondary_text: dark ? "#a3a9a1" : "#4f564d"
    readonly property color amber_soft: dark ? "#2a1f12" : "#fff1df"
    readonly property color amber: dark ? "#ffc27a" : "#9a5a0c"
    readonly property color accent_hover: dark ? "#c6f63e" : "#a3d61b"
    readonly property color violet_soft: dark ? "#1d1a2a" : "#efebff"
    readonly property color violet: dark ? "#c4b8ff" : "#5a45c8"
    readonly property color red: dark ? "#ff8a80" : "#c0392b"
    readonly property color sidebar_bg: dark ? "#0e100e" : "#eceee8"
    readonly property color sidebar_border: dark ? "#1d201d" : "#e0e3dc"
    readonly property color button_bg: dark ? "#181b18" : "#f0f1ed"
    readonly property color control_border: dark ? "#2a2f2a" : "#dfe2db"
    readonly property color text_strong: dark ? "#f1f3ee" : "#0b0c0b"
    readonly property color text_body: dark ? "#eef0ea" : "#141613"

    // Literal colours that single widgets use beside the pairs above.
    readonly property color on_accent: "#0b0c0b"  // text and marks on an accent fill
    readonly property color focus_border: dark ? "#b4e925" : "#86ad22"  // focused inputs
    readonly property color knob_off: dark ? "#8f968d" : "#ffffff"  // switch knob when off
    // The dashboard's day tooltip stands out inverted against the page.
    readonly property color tooltip_bg: dark ? "#ffffff" : "#141613"
    readonly property color tooltip_text: dark ? "#141613" : "#ffffff"
    readonly property color tooltip_note: "#8f968d"
    // Scroll bars follow the program's own variant, not the window system's.
    readonly property color scroll_handle: dark ? "#5d635c" : "#a4aaa2"
    readonly property color scroll_handle_pressed: dark ? "#80877e" : "#7d847b"
    // The windows' default family.
    readonly property string body_font: "Inter"
}
