#pragma once
// The built program as a test runs it: a portable copy in a temporary folder (its data folder
// beside it), started without waiting, its standard error in a file the test reads as it grows,
// signals, and the exit status. For tests of the whole program from outside.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace testutil {

class RunningProgram {
  public:
    static constexpr rlim_t kFileLimit = rlim_t(256) << 20;

    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const fs::path& err_file)
        : err_file_(err_file) {
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = open("/dev/null", O_RDWR);
            if (err < 0 || null < 0) _exit(126);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            // A program that floods its standard error (a sound library spinning on a lost
            // device) ends at this size instead of filling the disk, and ends with the test
            // when a time limit kills the test.
            const rlimit cap{kFileLimit, kFileLimit};
            setrlimit(RLIMIT_FSIZE, &cap);
            signal(SIGXFSZ, SIG_DFL);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            exec_with_env(argv, env);
        }
    }
    ~RunningProgram() {
        if (running()) {
            kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(5));
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }
    std::string err() const { return read_file(err_file_); }
    bool logged(const std::string& part) const { return err().find(part) != std::string::npos; }
    // How often `part` occurs in standard error so far.
    std::size_t count(const std::string& part) const {
        const std::string text = err();
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // Waits until standard error holds `part`; false when the time is up or the program ended.
    bool wait_for_log(const std::string& part, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (logged(part)) return true;
            if (!running() || poll_exit()) return logged(part);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return logged(part);
    }

    // Processor time the program has used so far, all threads, user and system.
    double cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fields after the command name, which may hold blanks, start past its ')'.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }

    void send(int sig) const {
        if (pid_ > 0 && !status_) kill(pid_, sig);
    }

    // The exit status (128 + signal for a signal), or nothing when it still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!poll_exit() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return status_;
    }

  private:
    bool poll_exit() {
        if (pid_ <= 0 || status_) return status_.has_value();
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
    }

    fs::path err_file_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A portable copy of the program: its data folder "QORV Voice data" lies beside it.
struct PortableProgram {
    TempDir dir;
    fs::path exe = dir / "qorv-voice";
    fs::path data = dir / "QORV Voice data";
    PortableProgram() { fs::copy_file(env_or_empty("QORV_VOICE_EXE"), exe); }

    // Started with the roaming and local folders inside the temporary folder; `env` comes on top.
    std::unique_ptr<RunningProgram> start(std::vector<std::string> args = {},
                                          std::vector<std::string> env = {}) {
        args.insert(args.begin(), exe.string());
        env.push_back("XDG_CONFIG_HOME=" + (dir / "roaming").string());
        env.push_back("XDG_DATA_HOME=" + (dir / "local").string());
        return std::make_unique<RunningProgram>(args, env,
                                                dir / ("stderr-" + std::to_string(++runs)));
    }
    int runs = 0;
};

}  // namespace testutil
