#pragma once
// The self-update of the built program as the tests meet it: a release feed over HTTPS on
// 127.0.0.1 offering 0.5.0, a portable copy of the program with its folders, the start lines
// every start logs, and the processes an update leaves behind.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/inotify.h>

#include <atomic>
#include <functional>
#include <regex>
#include <set>

#include "base/data_dir.h"
#include "https_site.h"
#include "program_run.h"
#include "records/history.h"
#include "test_util.h"
#include "update/updater.h"

namespace updatetest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::read_file;
using testutil::RunningProgram;
using testutil::TempDir;
using testutil::wait_until;

constexpr const char* kReleases = "/qorv/qorv-voice/releases/";
constexpr const char* kInstall = "check_updates@0,start_update@3";

// latest.json offers 0.5.0 with `file` as this system's program and `digest` as its SHA-256,
// to every check; with `cut_at` the file's download breaks off after that many bytes. `checks`
// counts the checks it answered.
struct ReleaseFeed : testutil::HttpsSite {
    std::string file, digest;
    std::optional<std::size_t> cut_at;
    std::atomic<int> checks{0};

    ReleaseFeed(std::string offered, std::string sha256, std::optional<std::size_t> cut = {})
        : file(std::move(offered)), digest(std::move(sha256)), cut_at(cut) {
        const std::string download = std::string(kReleases) + "download/v0.5.0/qorv-voice";
        server.Get(std::string(kReleases) + "latest.json",
                   [this, download](const httplib::Request&, httplib::Response& res) {
                       res.set_content(R"({"version":"0.5.0","date":"2026-12-01",)"
                                       R"("portable":{"url":"https://x/QORV.exe","sha256":"00"},)"
                                       R"("notes":["Szybciej"],"linux":{"url":")" +
                                           base() + download + R"(","sha256":")" + digest +
                                           R"(","size":)" + std::to_string(file.size()) + "}}",
                                       "application/json");
                       ++checks;
                   });
        server.Get(download, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                file.size(), "application/octet-stream",
                [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::size_t end = std::min(offset + length, cut_at.value_or(file.size()));
                    if (offset >= end) return false;  // the connection drops here
                    return sink.write(file.data() + offset, end - offset);
                });
        });
        start();
    }
};

inline std::string digest_of(const std::string& bytes) {
    TempDir t;
    testutil::write_file(t / "f", bytes);
    return *qorv::sha256_file(t / "f");
}

// "QORV Voice <version> (pid <n>): <file>", which every start logs.
struct StartLine {
    std::string version;
    pid_t pid = 0;
    std::string program;
};

inline std::vector<StartLine> starts_in(const std::string& log) {
    static const std::regex line(R"(QORV Voice (\S+) \(pid (\d+)\): ([^\n]*))");
    std::vector<StartLine> out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back({(*it)[1], static_cast<pid_t>(std::stol((*it)[2])), (*it)[3]});
    return out;
}

// The file a process runs, as the system names it ("… (deleted)" once it is gone).
inline std::string exe_of(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// A process this test did not start itself (the program restarted by its old version): it comes
// to the test, the subreaper, and is ended and reaped with this object.
struct Restarted {
    pid_t pid = 0;
    ~Restarted() {
        if (pid > 0) testutil::ended_within(pid, 0ms);
    }
    // Quits it the way a logout does; true when it ended in time.
    bool quit() {
        if (pid <= 0) return true;
        kill(pid, SIGTERM);
        const bool ended = testutil::ended_within(pid, 30s);
        pid = 0;
        return ended;
    }
};

// A portable copy of the built program with its folders made beforehand (the program's folder
// may be made read-only), its standard error kept in a folder of its own.
struct Copy {
    TempDir dir, logs;
    fs::path exe = dir / "qorv-voice";
    fs::path data = dir / "QORV Voice data";
    fs::path entry = dir / "roaming/autostart/qorv-voice.desktop";
    std::string ca;
    int runs = 0;

    explicit Copy(const ReleaseFeed& feed) : ca(feed.cert.cert.string()) {
        fs::copy_file(testutil::env_or_empty("QORV_VOICE_EXE"), exe);
        for (const auto& f : {data, dir / "roaming", dir / "local"}) fs::create_directories(f);
    }

    std::unique_ptr<RunningProgram> start(const std::string& calls,
                                          std::vector<std::string> extra_env = {},
                                          std::vector<std::string> launcher = {}) {
        launcher.push_back(exe.string());
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (dir / "roaming").string(),
                                        "XDG_DATA_HOME=" + (dir / "local").string(),
                                        "QORV_NET_ROOT_CA=" + ca, "QORV_TEST_CALLS=" + calls,
                                        marker()};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return std::make_unique<RunningProgram>(launcher, env,
                                                logs / ("stderr-" + std::to_string(++runs)));
    }

    // One dictation in the history, as the user's earlier use left it.
    void write_history() const {
        testutil::write_file(
            qorv::history_file(data),
            qorv::serialize_history(std::vector<qorv::Entry>{{.at = 1765000000,
                                                              .raw = "ala ma kota",
                                                              .text = "Ala ma kota.",
                                                              .audio_secs = 1.5f,
                                                              .mode = "Zwykły"}}));
    }

    // A start that ends by itself once it is up (the user's earlier use of the program).
    void run_once() {
        auto p = start("", {"QORV_TEST_QUIT_AFTER_MS=300"});
        ASSERT_EQ(p->wait_exit(60s), 0) << p->err();
    }

    // In the environment of every process a start of this copy leads to: the program, the
    // versions it hands over to, and what those run as.
    std::string marker() const { return "QORV_TEST_COPY=" + dir.path().string(); }

    // The processes that carry the marker and still run (not the ended ones not yet reaped).
    std::vector<pid_t> running() const {
        std::vector<pid_t> out;
        const std::string entry = marker();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = read_file(e.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || stat.substr(close + 2, 1) == "Z") continue;
            const std::string env = read_file(e.path() / "environ");
            for (std::size_t at = 0; at < env.size();) {
                const std::size_t end = std::min(env.find('\0', at), env.size());
                if (env.compare(at, end - at, entry) == 0) {
                    out.push_back(static_cast<pid_t>(std::stol(name)));
                    break;
                }
                at = end + 1;
            }
        }
        return out;
    }

    // What lies beside the data folder under the program's own name.
    std::set<std::string> program_files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("qorv-voice", 0) == 0)
                out.insert(e.path().filename().string());
        return out;
    }
};

// The update state and text the settings page shows, as the program logs each change.
inline std::string update_line(int state, const std::string& message) {
    return "test hook: update_state=" + std::to_string(state) + " update_message=" + message;
}

// Removes the program file the moment an install moves the new one into its place, as something
// outside the program might before the restart.
class RemoveOnArrival {
  public:
    explicit RemoveOnArrival(fs::path program)
        : program_(std::move(program)), fd_(inotify_init1(IN_CLOEXEC)) {
        inotify_add_watch(fd_, program_.parent_path().c_str(), IN_MOVED_TO);
        thread_ = std::thread([this] { watch(); });
    }
    ~RemoveOnArrival() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool removed() const { return removed_; }

  private:
    void watch() {
        alignas(inotify_event) char buf[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(fd_, buf, sizeof buf);
            for (char* at = buf; n > 0 && at < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len && program_.filename() == e->name) {
                    std::error_code ec;
                    removed_ = fs::remove(program_, ec);
                    return;
                }
                at += sizeof(inotify_event) + e->len;
            }
        }
    }

    fs::path program_;
    int fd_;
    std::atomic<bool> stop_{false}, removed_{false};
    std::thread thread_;
};

}  // namespace updatetest
