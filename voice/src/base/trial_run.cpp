/*
 * Runs a program as a child, gathers what it writes on standard error and turns its ending into a
 * status. The marker functions remember a passed trial: lines of file size and modification time
 * form a signature, and a marker holding exactly that text stands for the trial. A changed size or
 * time gives another signature, so the old marker no longer holds.
 */
#include "base/trial_run.h"

#include "base/file_io.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "log.h"
#include "unicode.h"

extern char** environ;

namespace qorv {
namespace fs = std::filesystem;

Status run_trial(const fs::path& program, const std::vector<std::string>& args,
                 std::string_view what, const std::string& refused, const std::string& unrunnable) {
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made on descriptor
    // 2 below does not inherit that flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) return Error(std::strerror(errno)).context(unrunnable);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of `all`, which must not change until the spawn returns.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the read loop would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return Error("starting " + all[0] + ": " + std::strerror(rc)).context(unrunnable);
    }
    std::string err;
    char buf[4096];
    // Drains the pipe before waiting: a child that fills it would block on writing and never exit.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            err.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return ok_status();
    // Follows the shell's convention for a death by signal: signal 11 gives 139.
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    qlog::debug("qorv_voice", "{} output: {}", what, err);
    // The engine's last words name what it did not like.
    std::string last;
    {
        std::istringstream lines(err);
        // Blank lines are passed over, so trailing newlines do not hide the last real message.
        for (std::string line; std::getline(lines, line);)
            if (!unicode::trim(line).empty()) last = std::string(unicode::trim(line));
    }
    Error out =
        last.empty()
            ? Error("the " + std::string(what) + " ended with status " + std::to_string(status))
            : Error(unicode::sanitize_utf8(last))
                  .context("the " + std::string(what) + " ended with status " +
                           std::to_string(status));
    return out.context(refused);
}

std::optional<std::string> trial_file_line(const fs::path& file, const std::string& label) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return label + ' ' + std::to_string(size) + ' ' +
           std::to_string(time.time_since_epoch().count()) + '\n';
}

// Compared byte for byte, so a marker cut short or with its lines in another order does not hold.
bool trial_marker_holds(const fs::path& marker, const std::string& signature) {
    std::ifstream in(marker, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str() == signature;
}

void write_trial_marker(const fs::path& marker, const std::string& signature) {
    // A proof that cannot be written only means another check in a child next time.
    (void)write_file_atomic(marker, signature, FileAccess::Shared, ".new");
}

}  // namespace qorv
