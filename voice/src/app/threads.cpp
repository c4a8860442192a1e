#include "app/threads.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/thread_name.h"

namespace qorv {

std::optional<std::string> try_spawn_thread(std::string_view name, std::function<void()> body) {
    try {
        std::thread t([name = std::string(name), body = std::move(body)]() mutable {
            if (!name.empty()) platform::set_current_thread_name(name);
            body();
        });
        t.detach();
        return std::nullopt;
    } catch (const std::system_error& e) {
        return std::string(e.what());
    }
}

void spawn_thread(std::string_view name, std::function<void()> body) {
    if (auto err = try_spawn_thread(name, std::move(body))) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace qorv
