#pragma once
// Handing the program over to a new version of itself. The old process starts the new one with a
// channel on which the new one says "up" once it really runs, and waits for that; until then it
// can still take the new one back. The new one finds the channel at its start, says "up" when it
// is ready, and learns when the old process has gone.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

struct Handover {
    enum class End {
        Up,          // it said "up" and runs on
        NotStarted,  // the system did not start the file; `error` holds its text
        Ended,       // it ended without saying "up"; `status` tells how
        Silent,      // it did not say "up" in time
    };
    // Why the system did not start the file, for a message in the user's words.
    enum class Refusal {
        Other,
        Missing,      // no such file (or folder on its way)
        NotAProgram,  // not a program this system runs
        NotAllowed,   // no right to run it
    };
    End end = End::NotStarted;
    ExitStatus status;
    std::string error;  // the system's own text, for the log
    Refusal refusal = Refusal::Other;
    // What it wrote to standard error before "up" (the last 16 KiB), passed on to this process's
    // standard error as it came; where the system has no such stream for it, empty.
    std::string output;
    std::int64_t id = 0;  // its process id once started
};

enum class WhenSilent {
    End,    // a process still silent when the time is up is ended and reaped
    Leave,  // it is left running (a version known to work, only slow today)
};

// Starts `program` with `args` (standard input and output inherited) and waits until it says
// "up", ends, or `limit` has passed. Unless it said "up" (or was left running) it is gone when
// this returns, and so is everything it started (its process group, its job object). One that
// said "up" is the caller's, also to reap should it have ended since.
Handover hand_over(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds limit, WhenSilent silent = WhenSilent::End);

// The new side. Takes the channel of a handover out of the environment, so that nothing this
// process starts inherits it; true when this process was started by `hand_over`. Call once, at
// the start, before any other thread exists.
bool take_handover();
// Says "up" to the process that handed over (nothing when none did), and from here on writes
// standard error where that process writes its own. Once.
void say_up();
// Blocks until the process that handed over has ended; at once when none did or it has.
void wait_for_predecessor();

}  // namespace platform
