#pragma once
// Starting the program's threads. Every thread is detached: nothing joins them, so a body must
// not hold anything that shut-down needs. Only "voice-keys", "voice-controller" and
// "voice-streamer" carry names (set at OS level, cut to 15 bytes on Linux).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace qorv {

inline constexpr std::string_view kThreadKeys = "voice-keys";
inline constexpr std::string_view kThreadController = "voice-controller";
inline constexpr std::string_view kThreadStreamer = "voice-streamer";

// Starts a detached thread, named when `name` is not empty. Fails with the system's words when
// the thread could not be created.
Status try_spawn_thread(std::string_view name, std::function<void()> body);

// As above, but a failure ends the program at once with "failed to spawn thread".
void spawn_thread(std::string_view name, std::function<void()> body);

// Unnamed detached worker; a failure ends the program like spawn_thread.
inline void spawn_worker(std::function<void()> body) { spawn_thread({}, std::move(body)); }

// Workers whose effects must land in the order they were asked for (a switch flipped twice, two
// saves of one key): each takes its turn when spawned and runs its body once every earlier turn
// of the same InTurn has ended. Still one short-lived worker per task; the turns live as long as
// the last worker that holds them.
class InTurn {
  public:
    InTurn();
    void spawn(std::function<void()> body);

  private:
    struct Turns {
        std::mutex mutex;
        std::condition_variable done;
        std::uint64_t next = 0;     // the turn the next spawn takes
        std::uint64_t serving = 0;  // the turn that may run now
    };
    std::shared_ptr<Turns> turns_;
};

// Ends the process with `status` once standard streams are flushed, without running static
// destructors: detached threads still running would otherwise meet a destroyed logger or table.
[[noreturn]] void end_process(int status);

}  // namespace qorv
