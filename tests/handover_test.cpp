// needs:
// The handover to a new version on this system: a program that says "up", one that ends, crashes
// or stays silent, one the system does not start, and the new side's wait for the old one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/restart.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using End = platform::Handover::End;
using testutil::TempDir;

std::string child() { return testutil::env_or_empty("HANDOVER_CHILD"); }

bool alive(std::int64_t pid) { return kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(Handover, EachWayAStartEndsIsTold) {
    TempDir t;
    testutil::write_file(t / "no-exec-bit", "#!/bin/sh\nexit 0\n");
    testutil::write_file(t / "no-program", std::string(4096, 'N'));
    fs::permissions(t / "no-program", fs::perms::owner_all);
    struct Row {
        const char* name;
        std::vector<std::string> argv;  // the program first
        std::chrono::milliseconds limit = 20s;
        platform::WhenSilent silent = platform::WhenSilent::End;
        End end;
        std::optional<platform::ExitStatus> status = std::nullopt;
        const char* error = "";
        platform::Handover::Refusal refusal = platform::Handover::Refusal::Other;
        const char* output = "";      // a part of what it said before "up"
        const char* not_output = "";  // what it said after "up" is not passed through here
        bool still_running = false;
    };
    const Row rows[] = {
        {.name = "says up",
         .argv = {child(), "up"},
         .end = End::Up,
         .output = "before up",
         .not_output = "after up"},
        {.name = "exits with a code",
         .argv = {"/bin/sh", "-c", "echo boom >&2; exit 3"},
         .end = End::Ended,
         .status = platform::ExitStatus{false, 3},
         .output = "boom"},
        {.name = "crashes",
         .argv = {"/bin/sh", "-c", "ulimit -c 0; kill -SEGV $$"},
         .end = End::Ended,
         .status = platform::ExitStatus{true, SIGSEGV}},
        // The socket stays open in the process it left behind; its end is told all the same.
        {.name = "ends and leaves a child with the channel",
         .argv = {"/bin/sh", "-c", "sleep 3 & exit 4"},
         .end = End::Ended,
         .status = platform::ExitStatus{false, 4}},
        {.name = "silent, ended",
         .argv = {"/bin/sh", "-c", "exec sleep 30"},
         .limit = 300ms,
         .end = End::Silent,
         .status = platform::ExitStatus{true, SIGKILL}},
        {.name = "silent, left",
         .argv = {"/bin/sh", "-c", "exec sleep 30"},
         .limit = 300ms,
         .silent = platform::WhenSilent::Leave,
         .end = End::Silent,
         .still_running = true},
        {.name = "missing",
         .argv = {(t / "nie ma").string()},
         .end = End::NotStarted,
         .error = "No such file or directory",
         .refusal = platform::Handover::Refusal::Missing},
        {.name = "not runnable",
         .argv = {(t / "no-exec-bit").string()},
         .end = End::NotStarted,
         .error = "Permission denied",
         .refusal = platform::Handover::Refusal::NotAllowed},
        {.name = "no program",
         .argv = {(t / "no-program").string()},
         .end = End::NotStarted,
         .error = "Exec format error",
         .refusal = platform::Handover::Refusal::NotAProgram},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto began = std::chrono::steady_clock::now();
        const std::vector<std::string> args(row.argv.begin() + 1, row.argv.end());
        const platform::Handover h = platform::hand_over(row.argv[0], args, row.limit, row.silent);
        EXPECT_EQ(h.end, row.end);
        EXPECT_LT(std::chrono::steady_clock::now() - began, row.limit + 5s);
        if (row.status) {
            EXPECT_EQ(h.status.signaled, row.status->signaled);
            EXPECT_EQ(h.status.code, row.status->code);
        }
        EXPECT_EQ(h.error, row.error);
        EXPECT_EQ(h.refusal, row.refusal);
        EXPECT_NE(h.output.find(row.output), std::string::npos) << h.output;
        if (*row.not_output) {
            EXPECT_EQ(h.output.find(row.not_output), std::string::npos);
        }
        if (row.end != End::NotStarted) {
            ASSERT_GT(h.id, 0);
            if (row.end == End::Up) {
                // It exits by itself right after; the test reaps it.
                EXPECT_TRUE(testutil::ended_within(static_cast<pid_t>(h.id), 10s));
            } else {
                EXPECT_EQ(alive(h.id), row.still_running);
                if (row.still_running) {
                    kill(static_cast<pid_t>(h.id), SIGKILL);
                    EXPECT_TRUE(testutil::ended_within(static_cast<pid_t>(h.id), 10s));
                }
            }
        }
    }
}

// Whether process `pid`, no child of this one, has ended within `limit` (gone, or a zombie that
// its new parent has yet to reap).
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string stat = testutil::read_file("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.substr(close + 2, 1) == "Z") return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// A version that does not come up is ended with what it started: what it left behind would hold
// the program's files, its sockets, its microphone.
TEST(Handover, AVersionThatDoesNotComeUpEndsWithWhatItStarted) {
    struct Row {
        const char* name;
        const char* then;  // what the shell does once its child runs
        std::chrono::milliseconds limit;
        End end;
    };
    // Several times what starting a shell and its child takes on a busy machine.
    const Row rows[] = {
        {"hangs", "exec sleep 60", 3s, End::Silent},
        {"ends", "exit 5", 20s, End::Ended},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir t;
        const fs::path id = t / "child";
        const std::string script = "sleep 60 & echo $! > '" + id.string() + ".part' && mv '" +
                                   id.string() + ".part' '" + id.string() + "'; " + row.then;
        const platform::Handover h = platform::hand_over("/bin/sh", {"-c", script}, row.limit);
        EXPECT_EQ(h.end, row.end);
        const std::string text = testutil::read_file(id);
        ASSERT_FALSE(text.empty())
            << "the new version had not started its child in " << row.limit.count() << " ms";
        const pid_t left = static_cast<pid_t>(std::stol(text));
        const bool gone = gone_within(left, 10s);
        EXPECT_TRUE(gone) << "its child " << left << " still runs";
        if (!gone) kill(left, SIGKILL);  // not to outlive a failed test
    }
}

// The new side's wait ends with the old process, not before: by then it is no longer the parent.
TEST(Handover, TheNewSideLearnsWhenTheOldOneHasGone) {
    TempDir t;
    const auto r = testutil::run_process({child(), "old", (t / "after").string()}, {}, t / "out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::read_file(t / "out"), "end=0\n");
    EXPECT_EQ(testutil::read_file(t / "after"), "parent=0\n") << r.err;
}

// A process started otherwise, or with a channel that is none, takes no handover.
TEST(Handover, OnlyARealChannelIsTaken) {
    for (const char* env :
         {"QORV_HANDOVER=", "QORV_HANDOVER=1:2", "QORV_HANDOVER=0:x", "QORV_HANDOVER=99:100"}) {
        SCOPED_TRACE(env);
        EXPECT_EQ(testutil::run_process({child(), "taken"}, {env}).status, 1);
    }
}

}  // namespace
