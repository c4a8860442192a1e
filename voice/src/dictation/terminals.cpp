#include "dictation/terminals.h"

#include "unicode.h"

namespace qorv {

namespace {

using enum TerminalPaste;

// The terminals and the paste chord each takes by default. The chord goes out blind: a terminal
// whose user bound it to something else simply shows nothing, and the program cannot tell (no
// window reports a paste). One missing here is still known by its pty and gets Shift+Insert. Add
// a terminal here when its default paste chord is known; its WM_CLASS instance or class, in lower
// case, is enough.
constexpr TerminalClass kTerminals[] = {
    // VTE
    {"gnome-terminal", CtrlShiftV},
    {"gnome-terminal-server", CtrlShiftV},
    {"lxterminal", CtrlShiftV},
    {"xfce4-terminal", CtrlShiftV},
    {"mate-terminal", CtrlShiftV},
    {"tilix", CtrlShiftV},
    {"terminator", CtrlShiftV},
    {"guake", CtrlShiftV},
    {"sakura", CtrlShiftV},
    {"tilda", CtrlShiftV},
    {"roxterm", CtrlShiftV},
    {"termite", CtrlShiftV},
    {"kgx", CtrlShiftV},
    {"org.gnome.console", CtrlShiftV},
    // Qt
    {"konsole", CtrlShiftV},
    {"qterminal", CtrlShiftV},
    {"cool-retro-term", CtrlShiftV},
    // Their own renderers
    {"kitty", CtrlShiftV},
    {"alacritty", CtrlShiftV},
    {"org.wezfurlong.wezterm", CtrlShiftV},
    {"com.mitchellh.ghostty", CtrlShiftV},
    {"terminology", CtrlShiftV},
    {"zutty", CtrlShiftV},
    // Shift+Insert there pastes the CLIPBOARD; Ctrl+Shift+V is a plain Ctrl+V.
    {"termit", ShiftInsertClipboard},
    // The xterm family: Shift+Insert inserts PRIMARY, and Ctrl+Shift+V is a plain Ctrl+V there.
    {"xterm", ShiftInsert},
    {"uxterm", ShiftInsert},
    {"urxvt", ShiftInsert},
    {"rxvt", ShiftInsert},
    {"rxvt-unicode", ShiftInsert},
    {"aterm", ShiftInsert},
    {"st", ShiftInsert},
    {"st-256color", ShiftInsert},
    {"eterm", ShiftInsert},
    {"pterm", ShiftInsert},
};

const TerminalClass* find_terminal(const std::string& name) {
    const std::string lower = unicode::to_lower(name);
    for (const TerminalClass& t : kTerminals) {
        if (t.name == lower) return &t;
    }
    return nullptr;
}

std::string quoted(const platform::WindowClass& cls) {
    return "\"" + cls.instance + "\", \"" + cls.name + "\"";
}

}  // namespace

std::string chord_label(const KeyChord& chord) {
    std::string out;
    if (chord.ctrl) out += "Ctrl+";
    if (chord.shift) out += "Shift+";
    if (chord.vk == kShiftInsert.vk) return out + "Insert";
    return out + char(chord.vk);
}

std::span<const TerminalClass> terminal_classes() { return kTerminals; }

WindowKind window_kind(const std::optional<platform::WindowClass>& cls) {
    WindowKind kind;
    if (!cls) {
        kind.why = "no focused window with a class";
        return kind;
    }
    const TerminalClass* t = find_terminal(cls->name);
    if (!t) t = find_terminal(cls->instance);
    const std::string where = cls->found_by.empty() ? "" : " (" + cls->found_by + ")";
    if (t) {
        kind.terminal = true;
        kind.paste = t->paste == CtrlShiftV ? kCtrlShiftV : kShiftInsert;
        kind.paste_primary = t->paste == ShiftInsert;
        kind.why = "terminal by class " + quoted(*cls) + where;
        return kind;
    }
    const std::string window = "window class " + quoted(*cls);
    const std::string process =
        "process " + std::to_string(cls->pid) +
        (cls->pid_from.empty() || cls->pid_from == "_NET_WM_PID" ? ""
                                                                 : " (by " + cls->pid_from + ")");
    if (cls->pid <= 0) {
        kind.why = window + " is no terminal: " +
                   (cls->no_pid.empty() ? "its process is not known" : cls->no_pid) + where;
        return kind;
    }
    switch (platform::pty_master(cls->pid)) {
        case platform::PtyMaster::Held:
            // Shift+Insert pastes in the xterm family and the others alike, from PRIMARY or the
            // CLIPBOARD, so the text goes on both.
            kind.terminal = true;
            kind.paste = kShiftInsert;
            kind.paste_primary = true;
            kind.why =
                "terminal by its pty: " + window + ", its " + process + " holds /dev/ptmx" + where;
            break;
        case platform::PtyMaster::NotHeld:
            kind.why = window + " is no terminal: its " + process + " holds no pty" + where;
            break;
        case platform::PtyMaster::Unknown:
            kind.why =
                window + " is no terminal: its " + process + " cannot be looked into" + where;
            break;
    }
    return kind;
}

WindowKind focused_window_kind() { return window_kind(platform::focused_window_class()); }

}  // namespace qorv
