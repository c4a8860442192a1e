#pragma once
// Set on the UI thread once an installed update waits for the restart; read once after the
// event loop, on the same thread. Goes from false to true at most once per run.
#include <atomic>
#include <string>

namespace qorv {

inline std::atomic<bool> restart_after_update{false};
// The version installed, as the feed gave it; set before the flag.
inline std::string restart_version;

}  // namespace qorv
