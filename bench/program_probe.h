#pragma once
// A program that a benchmark starts and watches from outside: its standard error read as it comes
// (each hook line timed from the start), and what /proc tells about it (memory, CPU time and
// context switches of all its threads).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace benchprobe {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A field of /proc/PID/status in kB ("VmRSS:", "VmHWM:") as MB; -1 when it cannot be read.
inline double status_mb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::getline(in, key);
    }
    return -1;
}

inline double resident_mb(pid_t pid) { return status_mb(pid, "VmRSS:"); }

// Starts the peak (VmHWM) over again from the present resident size.
inline bool reset_peak(pid_t pid) {
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// The CPU time and the context switches (voluntary and involuntary) of every thread of a
// process over a stretch of time. Threads are read at each sample; one that starts after the
// first sample counts from zero, one that ends loses what it did since the last sample, so
// sampling once a second or so keeps that small.
class ThreadUsage {
  public:
    explicit ThreadUsage(pid_t pid) : pid_(pid) { sample(); }

    void sample() {
        std::error_code ec;
        const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        // A process that ends meanwhile ends the listing, not the benchmark.
        for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
            const auto now = read(it->path());
            if (!now) continue;
            const std::string tid = it->path().filename().string();
            auto seen = last_.find(tid);
            const Counters before =
                seen != last_.end() ? seen->second : (first_ ? *now : Counters{});
            cpu_ns_ += now->cpu_ns - before.cpu_ns;
            switches_ += now->switches - before.switches;
            voluntary_ += now->voluntary - before.voluntary;
            last_[tid] = *now;
        }
        first_ = false;
    }

    double cpu_seconds() const { return double(cpu_ns_) / 1e9; }
    std::uint64_t switches() const { return switches_; }
    // The switches a thread made by going to sleep: its wake-ups, without a busy machine's
    // preemptions.
    std::uint64_t voluntary() const { return voluntary_; }

  private:
    struct Counters {
        std::uint64_t cpu_ns = 0;
        std::uint64_t switches = 0;
        std::uint64_t voluntary = 0;
    };

    static std::optional<Counters> read(const fs::path& task) {
        Counters c;
        std::ifstream sched(task / "schedstat");
        if (!(sched >> c.cpu_ns)) return std::nullopt;
        std::ifstream status(task / "status");
        std::string key;
        while (status >> key) {
            std::uint64_t n = 0;
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> n;
                c.switches += n;
                if (key == "voluntary_ctxt_switches:") c.voluntary += n;
            }
            std::getline(status, key);
        }
        return c;
    }

    pid_t pid_;
    bool first_ = true;
    std::map<std::string, Counters> last_;
    std::uint64_t cpu_ns_ = 0;
    std::uint64_t switches_ = 0;
    std::uint64_t voluntary_ = 0;
};

// A started program whose standard error a thread reads as it comes, keeping when each piece
// arrived; standard input and output are /dev/null. It ends with the watcher: SIGTERM, then
// SIGKILL when it has not ended after 15 s.
class WatchedProgram {
  public:
    WatchedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int fds[2];
        if (pipe(fds) != 0) return;
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            testutil::exec_with_env(argv, env);
        }
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { read_all(fd); });
    }
    ~WatchedProgram() {
        stop();
        quit_reader_ = true;
        if (reader_.joinable()) reader_.join();
    }
    WatchedProgram(const WatchedProgram&) = delete;
    WatchedProgram& operator=(const WatchedProgram&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    // When standard error first held `part`, waiting up to `limit` for it; nothing when it did
    // not come (or the program closed its standard error before).
    std::optional<Clock::time_point> wait_for(const std::string& part,
                                              std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        std::optional<Clock::time_point> at;
        cv_.wait_for(lock, limit, [&] { return (at = arrival_of(part)) || closed_; });
        return at ? at : arrival_of(part);
    }

    // How often `part` occurs on standard error so far.
    std::size_t count(const std::string& part) const {
        std::lock_guard lock(mu_);
        return count_of(part);
    }

    // Whether `part` has occurred `n` times, waiting up to `limit`.
    bool wait_for_count(const std::string& part, std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return count_of(part) >= n || closed_; }) &&
               count_of(part) >= n;
    }

    // Milliseconds from the start to `part` on standard error; -1 when it did not come.
    double ms_to(const std::string& part, std::chrono::milliseconds limit) {
        auto at = wait_for(part, limit);
        return at ? ms_between(started_, *at) : -1;
    }

    std::string err() const {
        std::lock_guard lock(mu_);
        return text_;
    }

    // The exit status (128 + signal) once the program ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (!status_ && pid_ > 0) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_)
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            else if (Clock::now() >= until)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }

    // Ends the program (SIGTERM, SIGKILL after 15 s) unless it has ended already.
    void stop() {
        if (pid_ <= 0 || wait_exit(std::chrono::milliseconds(0))) return;
        kill(pid_, SIGTERM);
        if (!wait_exit(std::chrono::seconds(15))) {
            kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(15));
        }
    }

  private:
    // Until the pipe closes, or the watcher ends (a child of the program may keep it open).
    void read_all(int fd) {
        char chunk[4096];
        while (!quit_reader_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            std::lock_guard lock(mu_);
            text_.append(chunk, std::size_t(n));
            pieces_.push_back({text_.size(), Clock::now()});
            cv_.notify_all();
        }
        close(fd);
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }

    std::size_t count_of(const std::string& part) const {
        std::size_t n = 0;
        for (auto at = text_.find(part); at != std::string::npos; at = text_.find(part, at + 1))
            ++n;
        return n;
    }

    // When the piece that completed the first `part` arrived (under the lock).
    std::optional<Clock::time_point> arrival_of(const std::string& part) const {
        const auto at = text_.find(part);
        if (at == std::string::npos) return std::nullopt;
        for (const auto& p : pieces_)
            if (p.end >= at + part.size()) return p.time;
        return std::nullopt;
    }

    struct Piece {
        std::size_t end;  // the length of the text once this piece had arrived
        Clock::time_point time;
    };

    pid_t pid_ = -1;
    std::optional<int> status_;
    Clock::time_point started_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
    std::vector<Piece> pieces_;
    bool closed_ = false;
    std::atomic<bool> quit_reader_{false};
    std::thread reader_;
};

}  // namespace benchprobe
