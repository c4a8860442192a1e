#pragma once
// Names the calling thread at the operating-system level, so debuggers and `ps -L` show it.
#include <string_view>

namespace platform {

// Linux keeps at most 15 bytes of a thread name; longer names are cut there.
// Returns false when the system refused the name.
bool set_current_thread_name(std::string_view name);

}  // namespace platform
