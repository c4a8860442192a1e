#pragma once
// The system clipboard. What the program holds itself is read and set through QClipboard on the
// UI thread: from another thread a call is posted there and waited for, at most `timeout`, so a
// busy UI thread gives an error instead of a hang. What another program holds is read on the
// calling thread from that program, within the caller's bound: a clipboard owner that never
// answers costs the caller that bound and never blocks the UI thread.
#include <chrono>
#include <memory>

#include "dictation/clipboard.h"

namespace qorv_ui {

std::shared_ptr<qorv::Clipboard> make_qt_clipboard(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// The same for the PRIMARY selection (what is selected, pasted by the xterm family); an error
// on a desktop without one.
std::shared_ptr<qorv::Clipboard> make_qt_primary_selection(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

}  // namespace qorv_ui
