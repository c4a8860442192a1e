#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

struct ChildAccess {
    static Child make(pid_t pid) {
        Child c;
        c.id_ = pid;
        return c;
    }
};

namespace {

ExitStatus decode(int st) {
    ExitStatus s;
    if (WIFSIGNALED(st)) {
        s.signaled = true;
        s.code = WTERMSIG(st);
    } else {
        s.code = WEXITSTATUS(st);
    }
    return s;
}

std::string errno_text(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
    if (status.signaled) {
        const char* abbrev = sigabbrev_np(static_cast<int>(status.code));
        std::string out = "signal: " + std::to_string(status.code);
        if (abbrev) out += std::string(" (SIG") + abbrev + ")";
        return out;
    }
    return "exit code: " + std::to_string(status.code);
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        id_ = other.id_;
        reaped_ = other.reaped_;
        status_ = other.status_;
        other.id_ = 0;
        other.reaped_ = false;
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    if (id_ > 0 && !reaped_) {
        kill();
        wait();
    }
    id_ = 0;
    reaped_ = false;
}

bool Child::valid() const { return id_ > 0; }

std::optional<ExitStatus> Child::try_wait() {
    if (id_ <= 0) return std::nullopt;
    if (reaped_) return status_;
    int st = 0;
    pid_t r = ::waitpid(static_cast<pid_t>(id_), &st, WNOHANG);
    if (r == static_cast<pid_t>(id_)) {
        reaped_ = true;
        status_ = decode(st);
        return status_;
    }
    return std::nullopt;
}

bool Child::kill() {
    if (id_ <= 0 || reaped_) return true;
    if (::kill(static_cast<pid_t>(id_), SIGKILL) == 0) return true;
    return errno == ESRCH;
}

std::optional<ExitStatus> Child::wait() {
    if (id_ <= 0) return std::nullopt;
    if (reaped_) return status_;
    int st = 0;
    for (;;) {
        pid_t r = ::waitpid(static_cast<pid_t>(id_), &st, 0);
        if (r == static_cast<pid_t>(id_)) break;
        if (r < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
    reaped_ = true;
    status_ = decode(st);
    return status_;
}

SpawnOutcome spawn_process(const SpawnSpec& spec) {
    SpawnOutcome out;
    int log = ::open(spec.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        out.error = errno_text(spec.output_file.c_str(), errno);
        return out;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    // Nothing else of ours (sockets, the settings file) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!spec.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = spec.program.string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = spec.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(log);
    if (rc != 0) {
        out.error = errno_text(program.c_str(), rc);
        return out;
    }
    out.child = ChildAccess::make(pid);
    return out;
}

unsigned processor_count() { return std::thread::hardware_concurrency(); }

}  // namespace platform
