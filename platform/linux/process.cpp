/*
 * Starts child processes, checks on them and ends them. spawn_process queues a task for the
 * Spawner's one thread and blocks on its future; there start_child forks, and a pipe that exec
 * closes tells it whether the program really started. The resulting Child owns the process: it is
 * moved and not shared, and its destructor kills and reaps a child that still runs. Once a status
 * has been collected the pid may belong to a stranger, so Child remembers this in reaped_ and
 * makes no further system call on it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/thread_name.h"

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

// A process that returned 3 gives code 3; one killed by SIGKILL gives signaled and code 9.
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

// Closes every descriptor from 3 on but `keep`.
void close_descriptors_from_3(int keep) {
    // With keep 7 the first call closes 3 to 6 and the second 8 and up; with keep 3 the lower
    // range would be empty, so it is skipped.
    bool done = true;
    if (keep > 3) done = syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0;
    done = done &&
           syscall(SYS_close_range, static_cast<unsigned>(std::max(keep + 1, 3)), ~0u, 0u) == 0;
    // Where close_range is refused, descriptors are closed one by one, up to the soft limit or
    // 65536 at most.
    if (done) return;
    rlimit lim{};
    const int top =
        getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? int(lim.rlim_cur) : 65536;
    for (int fd = 3; fd < top; ++fd)
        if (fd != keep) close(fd);
}

// Runs in the spawner thread. The child runs only async-signal-safe calls until it execs.
SpawnOutcome start_child(const SpawnSpec& spec) {
    SpawnOutcome out;
    // Made afresh, the user's alone: what lay under the name (a link planted there, another
    // name of someone's file) is removed, never written through.
    const char* log_name = spec.output_file.c_str();
    if (::unlink(log_name) != 0 && errno != ENOENT) {
        out.error = errno_text(log_name, errno);
        return out;
    }
    const int log =
        ::open(log_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        out.error = errno_text(spec.output_file.c_str(), errno);
        return out;
    }
    int report[2];  // the child's exec error; closed by a successful exec
    if (pipe2(report, O_CLOEXEC) != 0) {
        out.error = errno_text("pipe", errno);
        ::close(log);
        return out;
    }
    // All strings and the argument array are built before the fork: another thread may hold the
    // heap's lock at that moment, so the child must not allocate.
    std::string program = spec.program.string();
    std::string dir = spec.working_dir.string();
    std::vector<std::string> args = spec.args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        // Dies with the program, even when the program is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the program was gone before that took hold
        // A blocked mask and ignored signals would survive the exec, so both are reset here.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0 ||
            (!dir.empty() && chdir(dir.c_str()) != 0)) {
            const int err = errno;
            [[maybe_unused]] ssize_t w = write(report[1], &err, sizeof err);
            _exit(127);
        }
        // Comes after the dup2 calls, since it also closes `log` and `in`; the report pipe stays
        // open to carry an exec error.
        close_descriptors_from_3(report[1]);
        execve(program.c_str(), argv.data(), environ);
        const int err = errno;
        [[maybe_unused]] ssize_t w = write(report[1], &err, sizeof err);
        _exit(127);
    }
    // Saved at once, because the closes below may change errno.
    const int fork_error = errno;
    ::close(report[1]);
    ::close(log);
    if (pid < 0) {
        ::close(report[0]);
        out.error = errno_text("fork", fork_error);
        return out;
    }
    int child_error = 0;
    ssize_t n;
    // Ends only because our copy of the write end is closed. Zero bytes mean the pipe closed
    // without a report, normally through a successful exec.
    while ((n = read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_error)) {
        // No Child is returned for a failed start, so the process is reaped here.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        out.error = errno_text(program.c_str(), child_error);
        return out;
    }
    out.child = ChildAccess::make(pid);
    return out;
}

// Every child is started from one thread that lives as long as the process. The child asks the
// kernel for SIGKILL when its parent dies (PR_SET_PDEATHSIG), so a local server never outlives a
// program that was killed; that signal follows the thread that made the child, which is why no
// short-lived worker may make it.
class Spawner {
  public:
    static Spawner& instance() {
        static auto* s = new Spawner;  // its thread is detached and never ends
        return *s;
    }

    SpawnOutcome run(const SpawnSpec& spec) {
        // Holding `spec` by reference works because run does not return before the task is done.
        std::packaged_task<SpawnOutcome()> task([&spec] { return start_child(spec); });
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
        return result.get();
    }

  private:
    Spawner() {
        std::thread([this] {
            set_current_thread_name("child-spawner");
            for (;;) {
                std::packaged_task<SpawnOutcome()> task;
                {
                    std::unique_lock lock(mutex_);
                    // The predicate also covers a task queued before this wait began, and spurious
                    // wake-ups.
                    ready_.wait(lock, [this] { return !tasks_.empty(); });
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
                // Runs without the lock, so callers can queue more meanwhile; children start one
                // at a time, in order.
                task();
            }
        }).detach();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<SpawnOutcome()>> tasks_;
};

}  // namespace

// Gives "exit code: 3" or "signal: 9 (SIGKILL)"; a signal without a known abbreviation shows its
// number alone.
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

// Ends the child held so far, then empties `other`, whose destructor would otherwise kill the
// process just taken over.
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

// An empty result means still running, no child, or a failed waitpid. The status is kept, since
// the kernel hands it out once.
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

// True when the signal was sent or nothing is left to kill. It does not reap: wait or try_wait
// must follow.
bool Child::kill() {
    if (id_ <= 0 || reaped_) return true;
    if (::kill(static_cast<pid_t>(id_), SIGKILL) == 0) return true;
    return errno == ESRCH;
}

// Blocks until the child ends; empty without a child or when waitpid fails for a reason other than
// an interruption.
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

SpawnOutcome spawn_process(const SpawnSpec& spec) { return Spawner::instance().run(spec); }

// Zero when the number cannot be determined.
unsigned processor_count() { return std::thread::hardware_concurrency(); }

}  // namespace platform
