#pragma once
// Reading a text aloud on a short-lived thread, with the pill showing it: the reader's UI side
// (pill state, volume, the hide after reading) as posted closures for the pill window.
#include <string>

#include "bridge/bridge.h"
#include "bridge/startup_steps.h"
#include "reader/reader.h"

namespace qorv_ui {

// Reads `text` aloud with the pill showing it; a voice found damaged is then said on the main
// window's cards and voice tiles.
void speak_text_thread(std::string text, State state, WeakWindow pill, WeakWindow main);
qorv::ReaderUi reader_ui(const WeakWindow& pill);

}  // namespace qorv_ui
