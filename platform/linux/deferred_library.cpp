#include "platform/deferred_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

struct Hold {
    std::mutex mu;
    std::condition_variable released;
    bool held = false;
    std::thread::id holder;
    std::chrono::steady_clock::time_point until;
};

Hold& hold() {
    static Hold h;
    return h;
}

void wait_while_held() {
    Hold& h = hold();
    std::unique_lock lock(h.mu);
    if (!h.held || h.holder == std::this_thread::get_id()) return;
    h.released.wait_until(lock, h.until, [&h] { return !h.held; });
}

}  // namespace

void hold_deferred_loads(std::chrono::milliseconds longest) {
    Hold& h = hold();
    std::lock_guard lock(h.mu);
    h.held = true;
    h.holder = std::this_thread::get_id();
    h.until = std::chrono::steady_clock::now() + longest;
}

void release_deferred_loads() {
    Hold& h = hold();
    {
        std::lock_guard lock(h.mu);
        h.held = false;
    }
    h.released.notify_all();
}

bool DeferredLibrary::load() {
    wait_while_held();  // outside the once: the holder must never wait behind it
    std::call_once(once_, [this] {
        handle_ = dlopen(soname_, RTLD_LAZY | RTLD_LOCAL);
        if (handle_) return;
        const char* why = dlerror();  // read once: a second read returns nothing
        std::snprintf(error_, sizeof error_, "%s", why ? why : "not found");
    });
    return handle_ != nullptr;
}

void* DeferredLibrary::symbol(const char* name) {
    if (!load()) {
        // To the descriptor itself, as the loader does: the stream may be the log's capture.
        dprintf(STDERR_FILENO, "Error: cannot load %s: %s\n", soname_, error_);
        std::_Exit(127);
    }
    void* fn = dlsym(handle_, name);
    if (!fn) {
        dprintf(STDERR_FILENO, "Error: %s has no function %s\n", soname_, name);
        std::_Exit(127);
    }
    return fn;
}

}  // namespace platform
