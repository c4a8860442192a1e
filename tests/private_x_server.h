// A private X server that a test can kill; its output never holds the test's pipes. It picks a
// free display itself and names it once it takes clients: a killed server leaves its lock
// behind, so a fixed display number would be refused by a later run. -noreset: a server that
// resets when its last client leaves refuses the next one for a moment, so a client that
// connects just after the test's own first one closed would find no display.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

class PrivateXServer {
  public:
    // `screen`: its size as Xvfb takes it ("1024x600x24"); empty for Xvfb's own.
    explicit PrivateXServer(const std::string& screen = "") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str()};
            if (!screen.empty()) argv.insert(argv.end(), {"-screen", "0", screen.c_str()});
            argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset", nullptr});
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c;
        // A busy machine may take seconds to start it.
        while (poll(&ready, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    ~PrivateXServer() { kill_now(); }

    // Empty when the server did not start.
    const std::string& display() const { return display_; }

    void kill_now() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!display_.empty()) {  // what the killed server could not take away itself
            std::error_code ec;
            std::filesystem::remove("/tmp/.X" + display_.substr(1) + "-lock", ec);
            std::filesystem::remove("/tmp/.X11-unix/X" + display_.substr(1), ec);
        }
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testutil
