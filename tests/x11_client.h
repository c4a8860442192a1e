/*
 * Runs a helper program with its standard output on a pipe and turns the bytes that arrive into
 * lines, with a time limit on each read. The constructor forks and executes the client;
 * next_line() is the one place that reads the pipe, and wait_for() and drain() are loops over it
 * that also record lines in seen. The destructor ends the client and reaps it. If the pipe cannot
 * be made, the object stays empty and reads return nothing.
 */
#pragma once
// Starts the X test client (tests/x11_test_client.cpp) and reads what it reports, line by line.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testutil {

// An empty DISPLAY counts as none. This looks at the variable alone and does not connect to a
// server.
inline bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

class X11TestClient {
  public:
    // `exe` empty: the client built beside the running test.
    explicit X11TestClient(std::vector<std::string> args = {}, std::string exe_path = {}) {
        const std::filesystem::path exe =
            exe_path.empty()
                ? std::filesystem::read_symlink("/proc/self/exe").parent_path() / "x11_test_client"
                : std::filesystem::path(exe_path);
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached when execv fails. _exit skips the exit handlers and buffered output copied
            // from the test process.
            _exit(127);
        }
        // With the write end still open here, read() would never report end of file after the
        // client exits.
        close(fds[1]);
        fd_ = fds[0];
    }
    ~X11TestClient() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Blocks until the client has ended, so no zombie stays behind.
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    // The next line, or nothing after `ms`.
    std::optional<std::string> next_line(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Buffered lines go out before the clock is checked, so even a limit of 0 returns one.
            // From "a\nb\npa", two calls give "a" and "b", and "pa" waits for its newline.
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || fd_ < 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) return std::nullopt;
            char tmp[4096];
            const ssize_t n = read(fd_, tmp, sizeof tmp);
            if (n <= 0) return std::nullopt;
            buf_.append(tmp, std::size_t(n));
        }
    }

    // Reads until a line starting with `prefix` (returned), or nothing after `ms`. Lines read on
    // the way are kept in `seen`.
    std::optional<std::string> wait_for(const std::string& prefix, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            // Clamped to 0 so that lines already buffered are still examined after the deadline.
            auto line = next_line(int(std::max<long long>(left, 0)));
            if (!line) return std::nullopt;
            seen.push_back(*line);
            if (line->rfind(prefix, 0) == 0) return line;
        }
    }

    // Every line that arrives within `ms`.
    std::vector<std::string> drain(int ms) {
        std::vector<std::string> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            // Unlike wait_for(), stops at the deadline even if lines are buffered; they stay for
            // the next call.
            if (left <= 0) break;
            auto line = next_line(int(left));
            if (!line) break;
            out.push_back(*line);
        }
        seen.insert(seen.end(), out.begin(), out.end());
        return out;
    }

    // Filled by wait_for(), the match included, and by drain(); lines taken directly with
    // next_line() are not in it.
    std::vector<std::string> seen;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buf_;
};

inline std::string to_hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not give a negative index: 0xC5 becomes "c5".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace testutil
