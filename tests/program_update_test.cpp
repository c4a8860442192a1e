// needs: exe
// The self-update of the built program as its user meets it: a portable copy finds 0.5.0 on a
// release feed over HTTPS on 127.0.0.1, installs it through the update button's callbacks and
// restarts into it; every way the install can fail leaves a program that starts in its place,
// with the reason on the settings page.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>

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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::read_file;
using testutil::RunningProgram;
using testutil::TempDir;

constexpr const char* kReleases = "/qorv/qorv-voice/releases/";
constexpr const char* kInstall = "check_updates@0,start_update@3";

// latest.json offers 0.5.0 with `file` as this system's program and `digest` as its SHA-256;
// with `cut_at` the file's download breaks off after that many bytes. After `offers` answers
// (none set: any number) it is gone, so a later check finds nothing to install.
struct ReleaseFeed : testutil::HttpsSite {
    std::string file, digest;
    std::optional<std::size_t> cut_at;
    std::atomic<int> offers{-1};

    ReleaseFeed(std::string offered, std::string sha256, std::optional<std::size_t> cut = {})
        : file(std::move(offered)), digest(std::move(sha256)), cut_at(cut) {
        const std::string download = std::string(kReleases) + "download/v0.5.0/qorv-voice";
        server.Get(std::string(kReleases) + "latest.json",
                   [this, download](const httplib::Request&, httplib::Response& res) {
                       if (offers.load() == 0) {
                           res.status = 404;
                           return;
                       }
                       if (offers.load() > 0) --offers;
                       res.set_content(R"({"version":"0.5.0","date":"2026-12-01",)"
                                       R"("portable":{"url":"https://x/QORV.exe","sha256":"00"},)"
                                       R"("notes":["Szybciej"],"linux":{"url":")" +
                                           base() + download + R"(","sha256":")" + digest +
                                           R"(","size":)" + std::to_string(file.size()) + "}}",
                                       "application/json");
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

std::string digest_of(const std::string& bytes) {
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

std::vector<StartLine> starts_in(const std::string& log) {
    static const std::regex line(R"(QORV Voice (\S+) \(pid (\d+)\): ([^\n]*))");
    std::vector<StartLine> out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back({(*it)[1], static_cast<pid_t>(std::stol((*it)[2])), (*it)[3]});
    return out;
}

// The file a process runs, as the system names it ("… (deleted)" once it is gone).
std::string exe_of(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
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
                                        "QORV_NET_ROOT_CA=" + ca, "QORV_TEST_CALLS=" + calls};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return std::make_unique<RunningProgram>(launcher, env,
                                                logs / ("stderr-" + std::to_string(++runs)));
    }

    // A start that ends by itself once it is up (the user's earlier use of the program).
    void run_once() {
        auto p = start("", {"QORV_TEST_QUIT_AFTER_MS=300"});
        ASSERT_EQ(p->wait_exit(60s), 0) << p->err();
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
std::string update_line(int state, const std::string& message) {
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

class SelfUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program the old version restarts comes to this process when its parent ends.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(fs::is_regular_file(testutil::env_or_empty("QORV_VOICE_NEXT_EXE")));
    }
};

TEST_F(SelfUpdate, RestartsIntoTheNewVersionWhichRemovesTheOldFileAndFindsNothingNewer) {
    const std::string next = read_file(testutil::env_or_empty("QORV_VOICE_NEXT_EXE"));
    ReleaseFeed feed(next, digest_of(next));
    ASSERT_TRUE(feed.cert.ok);
    Copy copy(feed);
    testutil::write_file(qorv::history_file(copy.data),
                         qorv::serialize_history(std::vector<qorv::Entry>{{.at = 1765000000,
                                                                           .raw = "ala ma kota",
                                                                           .text = "Ala ma kota.",
                                                                           .audio_secs = 1.5f,
                                                                           .mode = "Zwykły"}}));
    copy.run_once();
    const std::string settings = read_file(qorv::settings_file(copy.data));
    const std::string history = read_file(qorv::history_file(copy.data));
    ASSERT_FALSE(settings.empty());

    // Checked, installed, restarted; the new version checks again and switches autostart on.
    auto old = copy.start(std::string(kInstall) + ",autostart_toggled=true@2");
    Restarted next_run;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& s : starts_in(old->err()))
                if (s.version == "0.5.0") next_run.pid = s.pid;
            return next_run.pid > 0;
        },
        120s))
        << old->err();
    EXPECT_EQ(old->wait_exit(30s), 0) << old->err();
    const auto lines = starts_in(old->err());
    ASSERT_EQ(lines.size(), 2u) << old->err();
    EXPECT_EQ(lines[0].version, "0.4.6");
    EXPECT_EQ(lines[1].program, copy.exe.string());

    // The restarted process runs the installed file under the program's own name.
    EXPECT_EQ(exe_of(next_run.pid), copy.exe.string());
    EXPECT_EQ(*qorv::sha256_file(copy.exe), feed.digest);
    ASSERT_TRUE(
        wait_until([&] { return old->logged(update_line(2, "Masz najnowszą wersję.")); }, 60s))
        << old->err();
    EXPECT_EQ(copy.program_files(), std::set<std::string>{"qorv-voice"});
    EXPECT_FALSE(fs::exists(qorv::update_dir(copy.data)));

    // Autostart switched on by the new version names the program's real file.
    ASSERT_TRUE(wait_until([&] { return fs::exists(copy.entry); }, 30s)) << old->err();
    EXPECT_NE(read_file(copy.entry).find("\nExec=\"" + copy.exe.string() + "\" --hidden\n"),
              std::string::npos)
        << read_file(copy.entry);

    EXPECT_EQ(read_file(qorv::settings_file(copy.data)), settings);
    EXPECT_EQ(read_file(qorv::history_file(copy.data)), history);
    EXPECT_TRUE(next_run.quit()) << old->err();
    EXPECT_EQ(old->count("test hook: calling start_update"), 1u) << old->err();
}

TEST_F(SelfUpdate, EveryFailureLeavesAProgramThatStartsAndSaysWhatFailed) {
    const std::string not_a_program(2 << 20, 'N');
    const bool root = geteuid() == 0;
    struct Row {
        const char* name;
        std::string offered;
        bool right_digest = true;
        std::optional<std::size_t> cut_at;
        bool read_only = false;
        bool removed_before_restart = false;
        std::string message;
        // The old version was started again by the restart in place of the new one.
        bool restarted = false;
    };
    const Row rows[] = {
        {.name = "wrong digest",
         .offered = not_a_program,
         .right_digest = false,
         .message = "Aktualizacja nie wyszła: pobrany plik jest uszkodzony, spróbuj jeszcze raz"},
        {.name = "feed cut mid-download",
         .offered = not_a_program,
         .cut_at = 1 << 20,
         .message = "Aktualizacja nie wyszła: połączenie przerwane"},
        {.name = "program folder read-only",
         .offered = not_a_program,
         .read_only = true,
         .message = "Aktualizacja nie wyszła: nie mogę podmienić programu: Permission denied"},
        {.name = "new version is no program for this system",
         .offered = not_a_program,
         .message = "Aktualizacja nie wyszła: nie mogę uruchomić nowej wersji: Exec format error",
         .restarted = true},
        {.name = "restart target missing",
         .offered = not_a_program,
         .removed_before_restart = true,
         .message =
             "Aktualizacja nie wyszła: nie mogę uruchomić nowej wersji: No such file or directory",
         .restarted = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReleaseFeed feed(row.offered,
                         row.right_digest ? digest_of(row.offered) : std::string(64, '0'),
                         row.cut_at);
        ASSERT_TRUE(feed.cert.ok);
        feed.offers = 1;  // the old version started again must not install it once more
        Copy copy(feed);
        const std::string before = *qorv::sha256_file(copy.exe);
        // Read-only as the folder's permissions say: as root, without the powers that pass over
        // them.
        std::vector<std::string> launcher;
        if (row.read_only) {
            fs::permissions(
                copy.dir.path(),
                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
            if (root)
                launcher = {"/usr/bin/setpriv", "--bounding-set",
                            "-dac_override,-dac_read_search,-fowner", "--"};
        }
        std::optional<RemoveOnArrival> remover;
        if (row.removed_before_restart) remover.emplace(copy.exe);

        auto old = copy.start(kInstall, {}, launcher);
        Restarted again;
        if (row.restarted) {
            // The old version is back under the program's name and says why on its start.
            ASSERT_TRUE(wait_until([&] { return starts_in(old->err()).size() == 2; }, 120s))
                << old->err();
            again.pid = starts_in(old->err())[1].pid;
            EXPECT_EQ(starts_in(old->err())[1].version, "0.4.6");
            EXPECT_EQ(old->wait_exit(30s), 0) << old->err();
            EXPECT_EQ(exe_of(again.pid), copy.exe.string());
            ASSERT_TRUE(wait_until([&] { return old->logged(update_line(5, row.message)); }, 60s))
                << old->err();
            if (remover) EXPECT_TRUE(remover->removed());
        } else {
            // The install button comes back with the reason beneath it; the program runs on.
            ASSERT_TRUE(wait_until(
                [&] { return old->logged(update_line(3, row.message)) || !old->running(); }, 120s))
                << old->err();
            EXPECT_TRUE(old->running()) << old->err();
            EXPECT_EQ(exe_of(old->pid()), copy.exe.string());
            EXPECT_EQ(old->count("test hook: calling start_update"), 1u) << old->err();
        }
        EXPECT_EQ(*qorv::sha256_file(copy.exe), before);
        EXPECT_TRUE((fs::status(copy.exe).permissions() & fs::perms::owner_exec) !=
                    fs::perms::none);
        EXPECT_EQ(copy.program_files(), std::set<std::string>{"qorv-voice"});

        if (row.restarted) {
            EXPECT_TRUE(again.quit()) << old->err();
        } else {
            old->send(SIGTERM);
            EXPECT_EQ(old->wait_exit(30s), 0) << old->err();
        }
        fs::permissions(copy.dir.path(), fs::perms::owner_all, fs::perm_options::add);
    }
}

TEST_F(SelfUpdate, AStartWritesAnAutostartEntryLeftOnAMissingFileAgain) {
    ReleaseFeed feed("", "");
    Copy copy(feed);
    // As an update of an older version left it: on the old copy, which the next start removed.
    testutil::write_file(copy.entry, "[Desktop Entry]\nType=Application\nName=QORV Voice\nExec=\"" +
                                         copy.exe.string() + ".old\" --hidden\nTerminal=false\n");
    copy.run_once();
    EXPECT_NE(read_file(copy.entry).find("\nExec=\"" + copy.exe.string() + "\" --hidden\n"),
              std::string::npos)
        << read_file(copy.entry);
}

}  // namespace
