#pragma once
// Requests from outside to end the program: on Linux SIGTERM (a desktop logout,
// `systemctl --user stop`, `kill`), SIGINT and SIGHUP. The signal handler only writes into a
// pipe; the program reads it on its UI thread and quits the ordinary way, so every shut-down
// step runs. A second such signal ends the process at once.
#include <string>

namespace platform {

// Starts catching the signals; the descriptor that becomes readable when one arrives, or -1
// where the system has none of them (or the pipe could not be made).
int catch_quit_signals();

// After the descriptor became readable: the name of the signal ("SIGTERM"), empty when none
// was waiting.
std::string take_quit_signal();

}  // namespace platform
