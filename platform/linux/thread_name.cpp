#include "platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace platform {

bool set_current_thread_name(std::string_view name) {
    // The kernel's limit is 16 bytes with the terminating NUL.
    std::string cut(name.substr(0, 15));
    return pthread_setname_np(pthread_self(), cut.c_str()) == 0;
}

}  // namespace platform
