/*
 * Starts detached threads and, where order matters, makes them queue by ticket. A ticket is drawn
 * in the caller's thread, so the order of the spawn calls decides, not the order in which the
 * threads get going.
 */
#include "base/threads.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/thread_name.h"

namespace qorv {

Status try_spawn_thread(std::string_view name, std::function<void()> body) {
    try {
        std::thread t([name = std::string(name), body = std::move(body)]() mutable {
            if (!name.empty()) platform::set_current_thread_name(name);
            body();
        });
        t.detach();
        return ok_status();
    } catch (const std::system_error& e) {
        return Error(e.what());
    }
}

InTurn::InTurn() : turns_(std::make_shared<Turns>()) {}

void InTurn::spawn(std::function<void()> body) {
    std::uint64_t turn = 0;
    {
        std::lock_guard lock(turns_->mutex);
        turn = turns_->next++;
    }
    // The worker shares ownership of the counters, so the InTurn may be destroyed while workers
    // still wait.
    spawn_worker([turns = turns_, turn, body = std::move(body)] {
        std::unique_lock lock(turns->mutex);
        turns->done.wait(lock, [&] { return turns->serving == turn; });
        // Released during the body, so further spawns can draw tickets meanwhile.
        lock.unlock();
        body();
        lock.lock();
        ++turns->serving;
        turns->done.notify_all();
    });
}

void spawn_thread(std::string_view name, std::function<void()> body) {
    if (!try_spawn_thread(name, std::move(body))) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace qorv
