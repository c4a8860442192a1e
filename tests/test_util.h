#pragma once
// Small helpers shared by the tests.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

namespace fs = std::filesystem;

// How long a test waits for what is bound to come (a window, a process's end, a reply): far
// past what a machine at several times its cores' load needs. A wait ends when its event comes,
// so only a failing test pays the whole of it.
inline constexpr std::chrono::seconds kPatience{60};
inline constexpr int kPatienceMs = int(std::chrono::milliseconds(kPatience).count());

// Asks `done` every 20 ms until it holds (true) or `limit` has passed (false).
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qorv-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& s) const { return path_ / s; }

  private:
    fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The words of a text shown to the user that betray a library's or the system's own message:
// common English words that are no Polish words, and the names of the libraries the program
// uses. Empty for a text said wholly in Polish.
inline std::vector<std::string> foreign_words(const std::string& text) {
    static const char* const kWords[] = {
        "the",       "not",      "could",      "couldn",     "cannot",      "failed",
        "error",     "found",    "connect",    "recognised", "recognized",  "request",
        "loaded",    "unknown",  "missing",    "from",       "after",       "does",
        "exist",     "transfer", "closed",     "timed",      "unsupported", "only",
        "are",       "played",   "server",     "file",       "format",      "sherpa",
        "onnx",      "sndfile",  "libsndfile", "curl",       "httplib",     "libarchive",
        "archive",   "riff",     "releases",   "permission", "denied",      "such",
        "directory", "decoding", "body",       "pypi"};
    std::vector<std::string> out;
    std::string word;
    auto flush = [&] {
        for (const char* w : kWords)
            if (word == w) out.push_back(word);
        word.clear();
    };
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            word += static_cast<char>(c | 0x20);
        else
            flush();
    }
    flush();
    return out;
}

inline std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string err;  // standard error
};

// In a forked child: adds `env` to the environment and runs `argv` without a shell.
[[noreturn]] inline void exec_with_env(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& env) {
    for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Whether the child `pid` (also an orphan that came to this process as its subreaper) ended
// within `limit`; one still running then is killed, so none is left behind. One that is gone
// and was no child to reap here (someone else reaped it) is false at once: nothing can tell.
inline bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno == ECHILD && kill(pid, 0) != 0 && errno == ESRCH) return false;
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs a program without a shell; `env` entries are added to the current environment, and
// standard output goes to `out_file` when one is given.
inline ProcessResult run_process(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env = {},
                                 const fs::path& out_file = {}) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (!out_file.empty()) {
            int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) _exit(126);
            dup2(fd, 1);
            close(fd);
        }
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        exec_with_env(argv, env);
    }
    close(pipefd[1]);
    ProcessResult r;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

}  // namespace testutil
