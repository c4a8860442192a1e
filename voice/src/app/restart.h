#pragma once
// Set on the UI thread once an installed update waits for the restart; read once after the
// event loop. Goes from false to true at most once per run.
#include <atomic>

namespace qorv {

inline std::atomic<bool> restart_after_update{false};

}  // namespace qorv
