// The handover to a new version: a socket pair whose far end the new process gets as a numbered
// descriptor (named in QORV_HANDOVER with a copy of the real standard error), and a pipe that is
// its standard error until "up", so that what the dynamic linker says about a file it refuses
// reaches this process. The new process says "up" on the socket and learns that the old one has
// gone when the socket reads end-of-file: after an "up" this end stays open until this process
// ends.
#include "platform/restart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kEnv = "QORV_HANDOVER";
constexpr std::size_t kOutputKept = 16 * 1024;

ExitStatus decode(int st) {
    ExitStatus s;
    s.signaled = WIFSIGNALED(st);
    s.code = s.signaled ? WTERMSIG(st) : WEXITSTATUS(st);
    return s;
}

Handover::Refusal refusal_of(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return Handover::Refusal::Missing;
        case ENOEXEC:
            return Handover::Refusal::NotAProgram;
        case EACCES:
        case EPERM:
            return Handover::Refusal::NotAllowed;
        default:
            return Handover::Refusal::Other;
    }
}

// Whether `pid` has ended, looked at without reaping it: whoever owns it reaps it.
std::optional<ExitStatus> ended_unreaped(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid)
        return std::nullopt;
    ExitStatus s;
    s.signaled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    s.code = info.si_status;
    return s;
}

// Ends the new process's group, so nothing it started outlives it, and reaps the process.
ExitStatus end_and_reap(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // already gone or in its group; this only makes sure
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return decode(st);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The new process's standard error before "up": passed on to ours, its end kept for the log.
struct Output {
    int fd = -1;
    std::string kept;

    // One read; false at its end (or when it is closed).
    bool pass_on() {
        if (fd < 0) return false;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
        }
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) {
            close_fd(fd);
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(STDERR_FILENO, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += w;
        }
        kept.append(buf, static_cast<size_t>(n));
        if (kept.size() > kOutputKept) kept.erase(0, kept.size() - kOutputKept);
        return true;
    }

    // What is still in the pipe, waiting at most `limit` for more: its writers may be on their
    // way out.
    void drain(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (fd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) break;
            if (!pass_on()) break;
        }
        close_fd(fd);
    }
};

// The new side's channel and its way back to the real standard error.
int g_channel = -1;
pid_t g_predecessor = -1;  // the process that handed over: this one's parent
int g_real_stderr = -1;
struct sigaction g_sigpipe_before {};

std::optional<int> parse_fd(std::string_view text) {
    int fd = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (ec != std::errc() || end != text.data() + text.size() || fd < 3) return std::nullopt;
    if (fcntl(fd, F_GETFD) == -1) return std::nullopt;
    return fd;
}

}  // namespace

Handover hand_over(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds limit, WhenSilent silent) {
    Handover out;
    int channel[2] = {-1, -1}, err[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 ||
        pipe2(err, O_CLOEXEC) != 0) {
        out.error = std::strerror(errno);
        for (int* fd : {&channel[0], &channel[1], &err[0], &err[1]}) close_fd(*fd);
        return out;
    }
    int real = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);

    std::string path = program.string();
    std::vector<std::string> copies(args);
    std::vector<char*> argv{path.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string prefix = std::string(kEnv) + "=";
    const std::string mine = prefix + std::to_string(channel[1]) + ":" + std::to_string(real);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, prefix.size()) != prefix) envp.push_back(*e);
    envp.push_back(const_cast<char*>(mine.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The same number on both sides: the child keeps the descriptor, without close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, channel[1], channel[1]);
    if (real >= 0) posix_spawn_file_actions_adddup2(&actions, real, real);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // A process group of its own: a version that does not come up is ended with all it started.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    // The child reports a failed exec back here, so a file that cannot run is an error too.
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close_fd(channel[1]);
    close_fd(err[1]);
    close_fd(real);
    Output output{err[0], {}};
    if (spawned != 0) {
        out.error = std::strerror(spawned);
        out.refusal = refusal_of(spawned);
        close_fd(channel[0]);
        output.drain(std::chrono::milliseconds(0));
        return out;
    }
    out.id = pid;
    fcntl(output.fd, F_SETFL, O_NONBLOCK);

    const auto until = std::chrono::steady_clock::now() + limit;
    std::string said;
    // Takes one read of its words (with MSG_DONTWAIT only what is there); false when there was
    // nothing to read. At its end-of-file the channel is closed: waitpid tells how it went.
    auto hear = [&](int flags) {
        char buf[64];
        const ssize_t got = ::recv(channel[0], buf, sizeof buf, flags);
        if (got > 0) {
            said.append(buf, static_cast<size_t>(got));
            return true;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) close_fd(channel[0]);
        return false;
    };
    auto said_up = [&] { return said.find("up\n") != std::string::npos; };
    for (;;) {
        if (const auto ended = said_up() ? std::nullopt : ended_unreaped(pid)) {
            out.status = *ended;
            // An "up" said just before it ended still counts: it came up, and one that came up
            // is the caller's to reap.
            while (channel[0] >= 0 && !said_up() && hear(MSG_DONTWAIT)) {
            }
            out.end = said_up() ? Handover::End::Up : Handover::End::Ended;
            if (out.end == Handover::End::Ended) end_and_reap(pid);
            output.drain(std::chrono::milliseconds(200));
            break;
        }
        if (said_up()) {
            // It writes its standard error elsewhere now; what it wrote before is in the pipe.
            output.drain(std::chrono::milliseconds(200));
            out.end = Handover::End::Up;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            out.end = Handover::End::Silent;
            if (silent == WhenSilent::End) {
                out.status = end_and_reap(pid);
                output.drain(std::chrono::milliseconds(200));
            } else {
                output.drain(std::chrono::milliseconds(0));
            }
            break;
        }
        // Woken by its words, its output and its end (the socket's end-of-file or, when a
        // child of it keeps the socket, the next look at its status).
        pollfd p[2] = {{channel[0], POLLIN, 0}, {output.fd, POLLIN, 0}};
        const int n = poll(p, 2, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (n <= 0) continue;
        if (p[1].revents) output.pass_on();
        if (p[0].revents) hear(0);
    }
    // The new process learns of this one's end when this end closes with it.
    if (out.end != Handover::End::Up) close_fd(channel[0]);
    out.output = std::move(output.kept);
    return out;
}

bool take_handover() {
    const std::string name(kEnv);
    const char* value = std::getenv(name.c_str());
    if (!value) return false;
    const std::string text = value;
    unsetenv(name.c_str());
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto channel = parse_fd(std::string_view(text).substr(0, colon));
    struct stat st {};
    if (!channel || fstat(*channel, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    g_channel = *channel;
    g_predecessor = getppid();
    fcntl(g_channel, F_SETFD, FD_CLOEXEC);
    if (auto real = parse_fd(std::string_view(text).substr(colon + 1))) {
        g_real_stderr = *real;
        fcntl(g_real_stderr, F_SETFD, FD_CLOEXEC);
        // Standard error is the old process's pipe until "up": should that process end first,
        // a line written there must not end this one.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &g_sigpipe_before);
    }
    return true;
}

void say_up() {
    if (g_real_stderr >= 0) {
        dup2(g_real_stderr, STDERR_FILENO);
        close_fd(g_real_stderr);
        sigaction(SIGPIPE, &g_sigpipe_before, nullptr);
    }
    if (g_channel >= 0) (void)::send(g_channel, "up\n", 3, MSG_NOSIGNAL);
}

void wait_for_predecessor() {
    if (g_channel < 0) return;
    char c;
    for (;;) {
        const ssize_t n = ::recv(g_channel, &c, 1, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
    close_fd(g_channel);
    // An ending process closes its files one by one, the channel maybe before its X connection
    // or its sound stream: it is gone once this one has another parent. Bounded, so a parent
    // that lives on is not waited for.
    for (int i = 0; i < 400 && g_predecessor > 1 && getppid() == g_predecessor; ++i) usleep(5000);
}

}  // namespace platform
