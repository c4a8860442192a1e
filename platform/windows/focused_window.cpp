// The focused window's class on Windows: not asked. Every window there, consoles included,
// takes Ctrl+V, so the paste needs no exception.
#include "platform/focused_window.h"

namespace platform {

std::optional<WindowClass> focused_window_class() { return std::nullopt; }

std::uint32_t focused_client() { return 0; }

PtyMaster pty_master(int) { return PtyMaster::Unknown; }

}  // namespace platform
