// needs: exe llama
// The built program asked to end from outside: SIGTERM (a logout, `systemctl --user stop`,
// `kill`), SIGINT and SIGHUP run the same shut-down as the tray's "Wyłącz". A local
// language-model server it started dies with it even when the program itself is killed.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstring>

#include "program_local_server.h"
#include "program_run.h"
#include "records/settings_json.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgramSignals, EndingSignalsRunTheShutDown) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = std::string("SIG") + sigabbrev_np(sig);
        SCOPED_TRACE(name);
        testutil::PortableProgram p;
        // The test hook would end the program only after a minute; the signal comes first.
        auto run = p.start({}, {"QORV_TEST_QUIT_AFTER_MS=60000"});
        ASSERT_TRUE(run->wait_for_log("test hook: first frame", 30s)) << run->err();
        run->send(sig);
        EXPECT_EQ(run->wait_exit(15s), std::optional<int>(0)) << run->err();
        EXPECT_TRUE(run->logged(name + ": quitting")) << run->err();
        EXPECT_FALSE(run->logged("test hook: current_page")) << "the hook's timer ended it";
        // The shut-down ran: the window's geometry was stored.
        auto saved = qorv::deserialize_settings(testutil::read_file(p.data / "settings.json"));
        ASSERT_TRUE(saved) << saved.error;
        EXPECT_TRUE(saved.value->window.has_value());
    }
}

// The children of `parent` whose command name is `comm`.
std::vector<pid_t> children_named(pid_t parent, const std::string& comm) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = testutil::read_file(e.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == comm)
            out.push_back(std::stoi(pid));
    }
    return out;
}

TEST(ProgramSignals, LocalServerDiesWithAKilledProgram) {
    // Orphans come to this process, so the dead server can be reaped and told from a live one.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testutil::PortableProgram p;
    // "stay": the stand-in does not end by itself when its parent goes.
    testutil::install_local_server_mode(p, "stay");

    auto run = p.start({"--hidden"}, {"QORV_TEST_QUIT_AFTER_MS=60000"});
    ASSERT_TRUE(run->wait_for_log("llama-server ready on port", 30s)) << run->err();
    const auto servers = children_named(run->pid(), "llama-server");
    ASSERT_EQ(servers.size(), 1u) << run->err();
    const pid_t server = servers[0];

    run->send(SIGKILL);
    EXPECT_EQ(run->wait_exit(5s), std::optional<int>(128 + SIGKILL));
    EXPECT_TRUE(testutil::ended_within(server, testutil::kPatience))
        << "the server outlived the killed program";
}

}  // namespace
