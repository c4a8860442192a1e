#pragma once
// The processing of dictations in the running program: pill states and notices through the voice
// controller's poster, the paste through the Qt clipboard, the page refreshes through the
// start-up steps, API keys from the credential store, files in the data folder.
#include <memory>

#include "desktop/hotkey_path.h"
#include "dictation/status_notice.h"

namespace qorv_ui {

// Sets `process` and `streaming` of `parts`.
void connect_dictation(HotkeyPathParts& parts, const State& state, const WeakWindow& main,
                       std::shared_ptr<qorv::PillPoster> pill,
                       std::shared_ptr<qorv::NoticeAction> notice_action,
                       const StartupSteps& steps);

}  // namespace qorv_ui
