// needs: llama
#include "llm/localllm.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/data_dir.h"
#include "base/installed_code.h"
#include "net/http.h"
#include "llm/llm.h"
#include "log.h"
#include "log_capture.h"
#include "platform/net.h"
#include "records/settings.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Signal 0 delivers nothing and only checks the pid, so ESRCH means that no such process exists. A
// child that has ended but was not reaped still counts as existing, so true for one of our
// children also proves that its owner collected it. EPERM would mean the process is there and
// gives false.
bool process_gone(std::int64_t pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Waits until a child of ours has ended, leaving it for its owner to reap: a killed process on a
// busy machine can take longer than any fixed pause to go.
void wait_ended(std::int64_t pid) {
    siginfo_t info{};
    // WNOWAIT keeps the child waitable after this returns, so the LocalServer that started it can
    // still collect the exit status. Only EINTR repeats the call; another error, such as ECHILD
    // for a child already reaped, ends the wait.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
}

// A models folder with the fake server as the engine and models whose file says how it behaves.
class LocalServerTest : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so without the environment variable
    // each test fails with this message and not with a confusing start error.
    void SetUp() override {
        fake_ = testutil::env_or_empty("FAKE_LLAMA_SERVER");
        ASSERT_FALSE(fake_.empty()) << "FAKE_LLAMA_SERVER is not set";
        models_ = dir_.path() / "models";
        install_engine(models_ / "llm" / "runtime" / "llama-b1234");
    }

    // As an install leaves it: the program, and the list of what was installed.
    void install_engine(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(fake_, folder / "llama-server", fs::copy_options::overwrite_existing);
        // Kept for the tests that compare the working directory of the server or change files
        // inside the engine folder.
        engine_dir_ = folder;
        // Recorded last, since the list has to cover the program just copied. It is taken for the
        // whole runtime folder, not for the engine's own subfolder. The ASSERT returns from this
        // helper only, not from the calling test.
        ASSERT_TRUE(qorv::record_installed_files(qorv::llm_runtime_folder(models_)));
    }

    // The folder name is the name the tests pass as the model. For example, add_model("alpha",
    // "serve 300") writes llm/alpha/alpha.Q4_K_M.gguf holding the line "serve 300".
    void add_model(const std::string& name, const std::string& behaviour) {
        testutil::write_file(models_ / "llm" / name / (name + ".Q4_K_M.gguf"), behaviour + "\n");
    }

    // The path depends on the models folder alone, so there is one log for all attempts, and after
    // a retry it holds the last attempt only.
    std::string log_text() { return testutil::read_file(qorv::server_log_path(models_)); }

    std::string health(const qorv::LocalEndpoint& server) {
        qorv::http::Request req;
        req.url = server.base_url.substr(0, server.base_url.size() - 3) + "/health";
        req.total_timeout = 2s;
        auto r = qorv::http::send(req);
        return r ? r.response.body : "failed";
    }

    fs::path key_file() const { return qorv::server_key_path(models_); }

    // A LocalServer local to a test body is destroyed before the fixture's members, so its process
    // is stopped while this folder's object still lives.
    testutil::TempDir dir_;
    fs::path fake_;
    fs::path models_;
    fs::path engine_dir_;
};

TEST_F(LocalServerTest, ListsOnlyFoldersWithAModelFile) {
    // Added out of order, so the expected list also checks the sorting.
    add_model("zeta", "serve");
    add_model("Alpha", "serve");
    add_model("beta", "serve");
    // Each entry from here on misses one condition: no model file in the folder, an extension in
    // capitals, the reserved runtime folder, a file lying directly in llm, and a link to a folder
    // that would otherwise count.
    testutil::write_file(models_ / "llm" / "empty" / "readme.txt", "x");
    testutil::write_file(models_ / "llm" / "upper" / "m.GGUF", "x");
    testutil::write_file(models_ / "llm" / "runtime" / "x.gguf", "x");
    testutil::write_file(models_ / "llm" / "plain.gguf", "x");
    fs::create_directory_symlink(models_ / "llm" / "beta", models_ / "llm" / "linked");
    EXPECT_EQ(qorv::list_local_models(models_),
              (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    // A models folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(qorv::list_local_models(dir_.path() / "nowhere").empty());
}

TEST_F(LocalServerTest, StartsOnLoopbackAndReusesTheServer) {
    add_model("alpha", "serve 300");
    qorv::LocalServer server(models_);
    auto start = std::chrono::steady_clock::now();
    auto base = qorv::ensure_local_server(server, "alpha", 3);
    ASSERT_TRUE(base) << base.error().chain();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);  // waited for the load
    // Searching backwards from position 0 can match only at index 0, so this is a "starts with"
    // check.
    ASSERT_EQ(base->base_url.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(base->base_url, "http://127.0.0.1:" + std::to_string(server.port) + "/v1");
    EXPECT_EQ(health(*base), R"({"status":"ok"})");

    auto model_file = models_ / "llm" / "alpha" / "alpha.Q4_K_M.gguf";
    std::string log = log_text();
    // The arguments are compared as one run in exact order, with 3 being the thread count passed
    // above. The newline at the end proves that nothing follows --no-webui.
    EXPECT_NE(log.find("args: [-m] [" + model_file.string() + "] [--host] [127.0.0.1] [--port] [" +
                       std::to_string(server.port) + "] [-c] [4096] [-t] [3] [--api-key-file] [" +
                       key_file().string() + "] [--jinja] [--reasoning-budget] [0] [--no-webui]\n"),
              std::string::npos)
        << log;
    // The engine has to run with its own folder as the working directory, whatever directory the
    // test was started from.
    EXPECT_NE(log.find("cwd: " + engine_dir_.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("stdin: /dev/null\n"), std::string::npos) << log;
    auto pid = server.running_pid();
    ASSERT_TRUE(pid);
    EXPECT_NE(log.find("pid: " + std::to_string(*pid) + "\n"), std::string::npos) << log;

    auto again = qorv::ensure_local_server(server, "alpha", 3);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->base_url, base->base_url);
    EXPECT_EQ(again->key, base->key);
    // An unchanged pid shows that the running process was reused; an equal address alone would not
    // rule out a restart on the same port.
    EXPECT_EQ(server.running_pid(), pid);

    qorv::stop_local_server(server);
    EXPECT_FALSE(server.running_pid());
    EXPECT_TRUE(server.model.empty());
    // Holds only if the stop waits for the process and reaps it before returning, since an
    // unreaped child would still be found.
    EXPECT_TRUE(process_gone(*pid));
    qorv::stop_local_server(server);  // nothing to stop
}

// The server takes only this program's requests: every one but /health must carry the key of
// its start, which never shows on its command line (readable by every local user) and whose file
// is gone once it runs.
TEST_F(LocalServerTest, TakesOnlyRequestsThatCarryItsKey) {
    add_model("alpha", "serve");
    qorv::LocalServer server(models_);
    auto started = qorv::ensure_local_server(server, "alpha", 2);
    ASSERT_TRUE(started) << started.error().chain();
    EXPECT_GE(started->key.size(), 32u);
    EXPECT_FALSE(fs::exists(key_file()));
    // The arguments in /proc are separated by NUL bytes. The search below still covers all of
    // them, because std::string goes by its length and does not stop at a NUL.
    const std::string cmdline =
        testutil::read_file("/proc/" + std::to_string(*server.running_pid()) + "/cmdline");
    // An empty read would make the search below pass without having checked anything.
    ASSERT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find(started->key), std::string::npos);

    struct Row {
        const char* name;
        std::optional<std::string> authorization;
        long status;
    } rows[] = {
        {"no key", std::nullopt, 401},
        {"another key", "Bearer " + std::string(started->key.size(), '0'), 401},
        {"its key", "Bearer " + started->key, 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qorv::http::Request req;
        req.method = "POST";
        req.url = started->base_url + "/chat/completions";
        req.total_timeout = 10s;
        // Without a value the header is left out altogether, which is a different case from
        // sending an empty one.
        if (row.authorization) req.header("Authorization", *row.authorization);
        req.json(R"({"model":"alpha","messages":[{"role":"system","content":"x"},)"
                 R"({"role":"user","content":"y"}]})");
        auto r = qorv::http::send(req);
        // The status is compared without asserting r first, so the 401 rows do not depend on
        // whether send counts such a reply as a failure.
        EXPECT_EQ(r.response.status, row.status);
    }
}

// A listener on 127.0.0.1 that never accepts: what connects to it waits in its queue, where the
// test counts it. Another local user's program that took the server's port first.
class PortSquatter {
  public:
    PortSquatter() {
        // Non-blocking, so that connections() can empty the queue and return instead of waiting
        // for the next caller.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The address has port 0, so the kernel picks a free port and getsockname reads back which
        // one. If a step fails, port_ stays 0, and the test checks for that before it goes on.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(fd_, 64) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~PortSquatter() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    // The connections made to it so far.
    int connections() {
        int fd;
        // Takes connections off the queue until accept4 fails, which on this socket happens as
        // soon as the queue is empty.
        while ((fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            ::close(fd);
            ++accepted_;
        }
        // A running total: connections counted by an earlier call stay in the sum.
        return accepted_;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    int accepted_ = 0;
};

// The port the program picked is taken by another listener before the server gets it: the
// program never connects there, so no dictation and no key reach it; it starts the server on
// another port, or says it could not when every port it tried was taken.
TEST_F(LocalServerTest, APortAnotherListenerTookFirstIsNeverTalkedTo) {
    // One that loads its model before it listens: while it loads, the port is the other's.
    add_model("alpha", "late 1500");
    qorv::Provider builtin;
    for (auto& p : qorv::builtin_providers())
        if (p.id == "builtin") builtin = p;
    struct Row {
        const char* name;
        // The value for "every pick taken" must be at least the number of ports the program tries;
        // otherwise a later pick would be free and the start would succeed.
        int taken_picks;  // how many of the program's picks give the squatter's port
        bool answered;
    } rows[] = {
        {"the first pick taken", 1, true},
        {"every pick taken", 100, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new squatter for each row starts its count at zero. Declared before the server, it
        // holds its port until the server is gone.
        PortSquatter squatter;
        ASSERT_NE(squatter.port(), 0);
        qorv::LocalServer server(models_);
        server.probe_interval = 50ms;
        int picks = 0;
        server.choose_port = [&](std::string& error) -> std::optional<std::uint16_t> {
            // With taken_picks 1, the first pick sees 0 < 1 and gets the squatter's port, the
            // second sees 1 < 1 and asks the platform for a free one. With 100, picks 0 to 99 all
            // give the squatter's port.
            if (picks++ < row.taken_picks) return squatter.port();
            return platform::free_loopback_port(error);
        };
        // Goes through the whole mode route, not just the start, so a request carrying the
        // dictation would be counted as well as a readiness probe.
        auto r = qorv::run_mode_llm(server, builtin, "alpha", "Popraw.", "tajne dyktowanie", {});
        EXPECT_EQ(squatter.connections(), 0);
        if (row.answered) {
            ASSERT_TRUE(r) << r.error().chain();
            // The fake's answer repeats the dictation and then names the model in brackets, so
            // this start shows that the text reached our own server.
            EXPECT_EQ(r->rfind("tajne dyktowanie [alpha", 0), 0u) << *r;
            EXPECT_NE(server.port, squatter.port());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(),
                      "nie udało się otworzyć portu dla modelu na tym komputerze");
            EXPECT_FALSE(server.running_pid());
        }
    }
}

TEST_F(LocalServerTest, ConcurrentCallersShareOneStart) {
    // The 500 ms load keeps the first start in progress while the second caller arrives.
    add_model("alpha", "serve 500");
    qorv::LocalServer server(models_);
    auto call = [&] { return qorv::ensure_local_server(server, "alpha", 2); };
    // The async policy forces a real thread. With the default policy the call could be put off
    // until get(), and the two would run one after the other.
    auto a = std::async(std::launch::async, call);
    auto b = std::async(std::launch::async, call);
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra) << ra.error().chain();
    ASSERT_TRUE(rb) << rb.error().chain();
    EXPECT_EQ(ra->base_url, rb->base_url);
    std::string log = log_text();
    // The first and the last match fall on the same index only when the log holds a single "args:"
    // line; the successful results above rule out a log with none.
    EXPECT_EQ(log.find("args:"), log.rfind("args:"));  // started once
}

TEST_F(LocalServerTest, AnotherModelOrADeadServerIsReplaced) {
    add_model("alpha", "serve");
    add_model("beta", "serve");
    qorv::LocalServer server(models_);
    auto first = qorv::ensure_local_server(server, "alpha", 2);
    ASSERT_TRUE(first) << first.error().chain();
    // Pid and port are copied, because the start for beta overwrites them in the slot.
    auto old_pid = *server.running_pid();
    auto old_port = server.port;

    auto second = qorv::ensure_local_server(server, "beta", 2);
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_NE(second->base_url, first->base_url);
    EXPECT_NE(second->key, first->key);  // a new key for each start
    EXPECT_NE(server.port, old_port);
    EXPECT_NE(*server.running_pid(), old_pid);
    // The old process must be stopped and reaped by the time the call for the new model returns.
    EXPECT_TRUE(process_gone(old_pid));
    EXPECT_EQ(server.model, "beta");

    // A server that died between requests is noticed at the next one.
    auto dead = *server.running_pid();
    ::kill(static_cast<pid_t>(dead), SIGKILL);
    // The signal takes effect some time after kill returns, so without this wait the next call
    // could still find the process alive. The child is left unreaped, so it is ensure_local_server
    // that has to notice the death and collect it, as process_gone(dead) confirms below.
    wait_ended(dead);
    auto third = qorv::ensure_local_server(server, "beta", 2);
    ASSERT_TRUE(third) << third.error().chain();
    EXPECT_NE(*server.running_pid(), dead);
    EXPECT_TRUE(process_gone(dead));
    EXPECT_EQ(health(*third), R"({"status":"ok"})");
}

TEST_F(LocalServerTest, RetriesWithoutTheOptionalArguments) {
    testutil::LogCapture capture;
    // The fake refuses the full list of options and exits with code 1, then accepts the shorter
    // list of the second attempt.
    add_model("old", "refuse-full");
    qorv::LocalServer server(models_);
    auto base = qorv::ensure_local_server(server, "old", 2);
    ASSERT_TRUE(base) << base.error().chain();
    std::string log = log_text();
    // The newline straight after the key file's path proves that the list ends there.
    EXPECT_NE(log.find("[-t] [2] [--api-key-file] [" + key_file().string() + "]\n"),
              std::string::npos)
        << log;  // no optional arguments
    // The first attempt did pass --jinja, so its absence also shows that the second attempt began
    // a new log.
    EXPECT_EQ(log.find("--jinja"), std::string::npos) << log;
    auto warned = capture.matching("retrying with basic options");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("WARN"), std::string::npos);
    EXPECT_NE(warned[0].find("qorv_voice::localllm"), std::string::npos);
    // The warning has to carry the exit code and the log lines of the first attempt, as the retry
    // replaces the log they came from.
    EXPECT_NE(warned[0].find("llama-server: silnik modelu zakończył pracę (exit code: 1): "
                             "error: invalid argument: --reasoning-budget"),
              std::string::npos)
        << warned[0];
}

TEST_F(LocalServerTest, ACrashGivesTheExitStatusAndTheLastLogLines) {
    testutil::LogCapture capture;
    add_model("broken", "crash");
    qorv::LocalServer server(models_);
    auto r = qorv::ensure_local_server(server, "broken", 2);
    ASSERT_FALSE(r);
    // The text is the exit code followed by the last three log lines, newest first, as
    // last_log_lines gives them.
    EXPECT_EQ(r.error().message(),
              "silnik modelu zakończył pracę (exit code: 3): fatal: bad magic | error two | "
              "error one");
    // Both attempts crash, but the warning comes once: the second failure is reported and not
    // retried.
    EXPECT_EQ(capture.matching("retrying with basic options").size(), 1u);
    EXPECT_FALSE(server.running_pid());
    // A failed start must leave the slot empty, with no model named as loaded.
    EXPECT_TRUE(server.model.empty());
    // The second attempt ran without the optional arguments; its log is the one left.
    EXPECT_EQ(log_text().find("--jinja"), std::string::npos);
}

TEST_F(LocalServerTest, AServerThatNeverAnswersIsKilled) {
    add_model("stuck", "hang");
    qorv::LocalServer server(models_);
    // Shortened to keep the test quick. Even two attempts, each with a 1 s budget and a last probe
    // of 2 s, come to 6 s, under the 8 s limit below.
    server.ready_budget = 1000ms;
    server.probe_interval = 50ms;
    auto start = std::chrono::steady_clock::now();
    auto r = qorv::ensure_local_server(server, "stuck", 2);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "model nie wczytał się w 1 s");
    // Each attempt gives up after its budget plus at most one 2 s probe.
    EXPECT_LT(elapsed, 8s);
    EXPECT_FALSE(server.running_pid());
    std::string log = log_text();
    // The slot no longer has a pid after the failure, so it is read from the fake's log. The
    // offset 5 skips "pid: ", and stoll stops at the end of the line.
    auto at = log.find("pid: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(process_gone(std::stoll(log.substr(at + 5))));
}

TEST_F(LocalServerTest, MissingPiecesAndStartFailures) {
    add_model("alpha", "serve");
    testutil::LogCapture capture;
    {
        qorv::LocalServer server(models_);
        auto r = qorv::ensure_local_server(server, "nope", 2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "model nope nie jest pobrany (Katalog → Modele tekstowe)");
    }
    {
        // Four levels below the runtime folder is too deep.
        fs::remove_all(models_ / "llm" / "runtime");
        install_engine(models_ / "llm" / "runtime" / "a" / "b" / "c" / "d");
        qorv::LocalServer server(models_);
        auto r = qorv::ensure_local_server(server, "alpha", 2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "brak silnika llama.cpp, pobierz model ponownie w Katalogu");
    }
    {
        // A program that cannot be started fails at once, without a second attempt.
        fs::remove_all(models_ / "llm" / "runtime");
        // The path is right but the file has no execute permission, so the system refuses to run
        // it with "Permission denied".
        testutil::write_file(models_ / "llm" / "runtime" / "llama-server", "not a program");
        fs::permissions(models_ / "llm" / "runtime" / "llama-server", fs::perms::owner_read);
        // Recorded after the file and its permissions are in place, so the check for a changed
        // engine passes and the failure comes from the start itself.
        ASSERT_TRUE(qorv::record_installed_files(qorv::llm_runtime_folder(models_)));
        qorv::LocalServer server(models_);
        auto r = qorv::ensure_local_server(server, "alpha", 2);
        ASSERT_FALSE(r);
        // Said in Polish with what to do; the system's words only below it, for the log.
        EXPECT_EQ(r.error().message(),
                  "nie udało się uruchomić silnika llama.cpp, pobierz model ponownie w Katalogu");
        // message() gives only the outermost text, the one for the user, while chain() also
        // includes the causes beneath it.
        EXPECT_NE(r.error().chain().find("Permission denied"), std::string::npos)
            << r.error().chain();
        EXPECT_TRUE(capture.matching("retrying").empty());
        EXPECT_FALSE(fs::exists(key_file()));  // the key of a start that never was goes too
    }
}

// The engine as it was installed is started; one changed since, in any way, is not, and the
// user reads what to do.
TEST_F(LocalServerTest, AnEngineChangedSinceItsInstallIsNotStarted) {
    add_model("alpha", "serve");
    struct Row {
        const char* name;
        // Receives the engine folder after a complete install and makes the single change that the
        // row is about.
        std::function<void(const fs::path& engine)> change;
    };
    const std::vector<Row> rows = {
        {"the program rewritten",
         [](const fs::path& engine) {
             testutil::write_file(engine / "llama-server", "#!/bin/sh\n");
         }},
        {"a library added beside it",
         [](const fs::path& engine) {
             // The installed files stay as they were; a file that is not on the list is enough to
             // refuse the engine.
             testutil::write_file(engine / "libggml-cpu.so", "planted");
         }},
        {"the program swapped for a link outside",
         [this](const fs::path& engine) {
             fs::remove(engine / "llama-server");
             // The link leads to the very file the engine was copied from, so its content is
             // identical. A check that followed links and compared content alone would accept it.
             fs::create_symlink(fake_, engine / "llama-server");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh install, so only its own change is in effect.
        fs::remove_all(models_ / "llm" / "runtime");
        // Cleared so that a log found at the end of the row can only come from a start in this
        // row. Removing a file that is not there is no error.
        fs::remove(qorv::server_log_path(models_));
        install_engine(models_ / "llm" / "runtime" / "llama-b1234");
        row.change(engine_dir_);
        qorv::LocalServer server(models_);
        auto r = qorv::ensure_local_server(server, "alpha", 2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), qorv::kChangedEngineText);
        EXPECT_FALSE(server.running_pid());
        EXPECT_FALSE(fs::exists(qorv::server_log_path(models_)));  // nothing was started
    }
    // As installed, it starts.
    fs::remove_all(models_ / "llm" / "runtime");
    // The counterpart to the rows: the same install without a change starts, so the refusals above
    // come from the changes.
    install_engine(models_ / "llm" / "runtime" / "llama-b1234");
    qorv::LocalServer server(models_);
    auto r = qorv::ensure_local_server(server, "alpha", 2);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_TRUE(server.running_pid());
}

TEST_F(LocalServerTest, ReleasingTheSlotStopsTheServer) {
    add_model("alpha", "serve");
    // Declared outside the block, as it is needed after the server object is gone.
    std::int64_t pid = 0;
    {
        qorv::LocalServer server(models_);
        ASSERT_TRUE(qorv::ensure_local_server(server, "alpha", 2));
        pid = *server.running_pid();
        EXPECT_FALSE(process_gone(pid));
    }
    // The destructor alone must stop and reap the process; nothing here calls stop_local_server.
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(LocalServerTest, ModeRouteUsesTheLocalServer) {
    add_model("alpha", "serve");
    add_model("beta", "serve");
    qorv::LocalServer server(models_);
    qorv::Provider builtin;
    for (auto& p : qorv::builtin_providers())
        if (p.id == "builtin") builtin = p;
    builtin.base_url = "http://127.0.0.1:1/ignored";  // never read for the built-in engine

    unsigned n = std::thread::hardware_concurrency();
    // The count is 0 when the system cannot tell, which gives 4 threads; otherwise it is kept
    // between 2 and 8. So 1 processor gives 2, 6 give 6 and 16 give 8.
    int threads = n == 0 ? 4 : static_cast<int>(std::min(8u, std::max(2u, n)));
    // With 16 processors the full answer for beta reads "Ala ma kota. [beta t8 full]".
    std::string t = " t" + std::to_string(threads) + " full]";
    // The server is shared by the rows: the first starts beta, the second replaces it with alpha,
    // and the last two ask for alpha again. Alpha is the fallback because it sorts first.
    struct Row {
        const char* name;
        std::string model;
        std::string answer;
    } rows[] = {
        {"downloaded model", "beta", "Ala ma kota. [beta" + t},
        {"deleted model falls back to the first", "gamma", "Ala ma kota. [alpha" + t},
        {"letter case counts", "Beta", "Ala ma kota. [alpha" + t},
        {"blank model takes the first", "", "Ala ma kota. [alpha" + t},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = qorv::run_mode_llm(server, builtin, row.model, "Popraw.", "Ala ma kota.", {});
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(*r, row.answer);
    }

    // The slot still holds alpha from the last row. The call must fail all the same, since the
    // choice of model goes by the folders present now and not by what is running.
    fs::remove_all(models_ / "llm" / "alpha");
    fs::remove_all(models_ / "llm" / "beta");
    auto r = qorv::run_mode_llm(server, builtin, "beta", "Popraw.", "x", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "nie wybrano modelu");
}

TEST_F(LocalServerTest, PrestartPicksTheModeModelOrTheFirst) {
    add_model("alpha", "serve");
    add_model("beta", "serve");
    qorv::LocalServer server(models_);
    qorv::prestart_local_server(server, "beta");
    // Read straight after the call, so the slot must name the model by the time prestart returns.
    EXPECT_EQ(server.model, "beta");
    // An unknown name leads to the first model even though beta is already running; the running
    // one is not kept.
    qorv::prestart_local_server(server, "deleted");
    EXPECT_EQ(server.model, "alpha");
}

// A plain TEST without the fixture: these rules are pure functions and need neither a models
// folder nor the fake server.
TEST(LocalServerRules, ThreadCountsAndLogLines) {
    struct Threads {
        unsigned processors;
        int threads;
    } threads[] = {{0, 4}, {1, 2}, {2, 2}, {5, 5}, {8, 8}, {16, 8}};
    for (const auto& row : threads) {
        SCOPED_TRACE(row.processors);
        EXPECT_EQ(qorv::local_server_threads(row.processors), row.threads);
    }
    // Each row asks for the last three lines. In "a\nb\nc\nd\n" the final newline adds no empty
    // line, so the result is d, c, b. In "a\n\nb\n\n" the lines are a, empty, b, empty, and the
    // last three, newest first, join to " | b | ".
    struct Lines {
        const char* name;
        std::string text;
        std::string last;
    } lines[] = {
        {"newest first", "a\nb\nc\nd\n", "d | c | b"},
        {"crlf", "a\r\nb\r\nc", "c | b | a"},
        {"fewer lines", "only\n", "only"},
        {"empty", "", ""},
        {"blank lines count", "a\n\nb\n\n", " | b | "},
    };
    for (const auto& row : lines) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::last_log_lines(row.text, 3), row.last);
    }
    // The flag in a status tells whether a signal ended the process, and so whether the number is
    // a signal or an exit code: {false, 3} reads "exit code: 3", {true, 9} reads "signal: 9
    // (SIGKILL)".
    struct Status {
        platform::ExitStatus status;
        std::string text;
    } statuses[] = {{{false, 0}, "exit code: 0"},
                    {{false, 3}, "exit code: 3"},
                    {{true, 9}, "signal: 9 (SIGKILL)"},
                    {{true, 11}, "signal: 11 (SIGSEGV)"}};
    for (const auto& row : statuses) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(platform::exit_status_text(row.status), row.text);
    }
}

}  // namespace
