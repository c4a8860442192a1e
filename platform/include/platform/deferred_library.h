// A shared library loaded at the first call of one of its functions rather than at start.
//
// The libraries for downloads, archives, sound files, the key store and audio bring some fifty
// more libraries with them; loading and relocating them before main() costs a start more than
// all of the window's own work. Each is reached through small definitions of its functions
// (platform/linux/deferred_*.cpp) that look the real function up once and call it.
#pragma once

#include <chrono>
#include <mutex>

namespace platform {

class DeferredLibrary {
  public:
    explicit constexpr DeferredLibrary(const char* soname) : soname_(soname) {}
    DeferredLibrary(const DeferredLibrary&) = delete;
    DeferredLibrary& operator=(const DeferredLibrary&) = delete;

    // The function's address. A library or function that is not there ends the program with
    // the message and the status the dynamic loader gives when a library is missing at start.
    void* symbol(const char* name);

    // Loads the library now; false (and no exit) when it is not there.
    bool load();

  private:
    const char* soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    char error_[256] = {};
};

// Loads asked for by other threads wait while held, at most `longest`: a load holds the dynamic
// loader's lock throughout, and the thread that draws the first window needs it too. The
// thread that holds them loads at once.
void hold_deferred_loads(std::chrono::milliseconds longest);
void release_deferred_loads();

// Whether the sound server's client library (libpulse) is there; loads it. Linux only.
bool pulse_client_available();

}  // namespace platform

// Defines the C function `name` as a call of the same function in `lib`, looked up at its
// first call. `params` is the parameter list with names, `args` the same names in parentheses.
#define QORV_DEFERRED(lib, ret, name, params, args)                     \
    extern "C" ret name params {                                        \
        using Fn = ret(*) params;                                       \
        static const Fn fn = reinterpret_cast<Fn>((lib).symbol(#name)); \
        return fn args;                                                 \
    }
