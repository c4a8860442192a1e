#pragma once
// The kind of the focused window as the paste, the selection copy and the undo need it: terminal
// emulators, known by their window class or by the pseudo-terminal their process holds, paste
// with other keys than Ctrl+V (a control character there) and turn Ctrl+C and Ctrl+Z into signals
// for the job running in them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dictation/key_chord.h"
#include "platform/focused_window.h"

namespace qorv {

// "Ctrl+Shift+V", for the log.
std::string chord_label(const KeyChord& chord);

enum class TerminalPaste {
    CtrlShiftV,            // VTE, Qt and most newer terminals: pastes the CLIPBOARD
    ShiftInsert,           // the xterm family: pastes the PRIMARY selection
    ShiftInsertClipboard,  // Shift+Insert pasting the CLIPBOARD (termit)
};

struct TerminalClass {
    std::string_view name;  // a WM_CLASS instance or class, lower case
    TerminalPaste paste;
};

// Every terminal the paste knows.
std::span<const TerminalClass> terminal_classes();

struct WindowKind {
    bool terminal = false;
    KeyChord paste = kCtrlV;
    // The chord pastes PRIMARY, so the text goes there as well as on the CLIPBOARD.
    bool paste_primary = false;
    std::string why;  // the class or the pty that decided, for the log
};

// The class against the table (either of its two names, in any case); a class the table does not
// name is still a terminal when the window's process holds a pty master, and takes Shift+Insert
// with the text on both selections: the terminals tried all paste that without a stray byte.
// Other windows, those whose process cannot be asked and no class at all take Ctrl+V.
WindowKind window_kind(const std::optional<platform::WindowClass>& cls);

// The focused window's kind now.
WindowKind focused_window_kind();

}  // namespace qorv
