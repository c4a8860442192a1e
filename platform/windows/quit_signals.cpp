// Windows has no quit signals: a logout reaches the program as window messages, which the
// toolkit turns into its own quit.
#include "platform/quit_signals.h"

namespace platform {

int catch_quit_signals() { return -1; }

std::string take_quit_signal() { return {}; }

}  // namespace platform
