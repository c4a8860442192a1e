#pragma once
// The system clipboard through QClipboard. Every call runs on the UI thread: from another thread
// it is posted there and waited for, at most `timeout`, so a clipboard owner that never answers
// (or a busy UI thread) gives an error instead of a hang.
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
