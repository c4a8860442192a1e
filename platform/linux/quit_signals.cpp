// Quit signals through a self-pipe: the handler writes the signal's number and gives all three
// signals back their default action, so a second one ends a shut-down that hangs.
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void on_quit_signal(int sig) {
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t w = write(g_pipe[1], &n, 1);
    // Any second one, not only the same signal again, ends a shut-down that takes too long.
    for (int s : kSignals) signal(s, SIG_DFL);
    errno = saved;
}

}  // namespace

int catch_quit_signals() {
    if (g_pipe[0] >= 0) return g_pipe[0];
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
    return g_pipe[0];
}

std::string take_quit_signal() {
    unsigned char n = 0;
    if (g_pipe[0] < 0 || read(g_pipe[0], &n, 1) != 1) return {};
    const char* abbrev = sigabbrev_np(n);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(n);
}

}  // namespace platform
