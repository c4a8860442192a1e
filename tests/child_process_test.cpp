// needs:
// Child processes of the platform layer: made by a worker thread that ends at once, a child still
// runs (the kernel ties its end to the thread that made it, so that thread lives on); the child of
// a program that is killed dies with it; a program that cannot start is reported.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/process.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

platform::SpawnSpec sleeper(const fs::path& dir) {
    return {"/bin/sleep", {"30"}, {}, dir / "sleep.log"};
}

TEST(ChildProcess, OutlivesTheShortLivedThreadThatStartedIt) {
    testutil::TempDir dir;
    platform::SpawnOutcome started;
    std::thread([&] { started = platform::spawn_process(sleeper(dir.path())); }).join();
    ASSERT_TRUE(started.child) << started.error;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(started.child->try_wait()) << "the child ended with the thread";
    EXPECT_TRUE(started.child->kill());
    auto status = started.child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(platform::exit_status_text(*status), "signal: 9 (SIGKILL)");
}

// The program's part of the next test: it starts a child, says which, and waits to be killed.
[[noreturn]] void be_the_program(int report, const fs::path& dir) {
    auto started = platform::spawn_process(sleeper(dir));
    const pid_t child = started.child ? pid_t(started.child->id()) : -1;
    [[maybe_unused]] ssize_t w = write(report, &child, sizeof child);
    for (;;) pause();
}

TEST(ChildProcess, DiesWithAProgramThatIsKilled) {
    // The program is this test run afresh (a plain fork would lack the thread that makes children).
    if (const char* fd = std::getenv("CHILD_PROCESS_TEST_REPORT"))
        be_the_program(std::atoi(fd), testutil::env_or_empty("CHILD_PROCESS_TEST_DIR"));
    // Orphans come to this process, so the child can be reaped and told from a live one.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testutil::TempDir dir;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t program = fork();
    if (program == 0) {
        close(report[0]);
        testutil::exec_with_env(
            {"/proc/self/exe", "--gtest_filter=ChildProcess.DiesWithAProgramThatIsKilled"},
            {"CHILD_PROCESS_TEST_REPORT=" + std::to_string(report[1]),
             "CHILD_PROCESS_TEST_DIR=" + dir.path().string()});
    }
    close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(read(report[0], &child, sizeof child), ssize_t(sizeof child));
    close(report[0]);
    ASSERT_GT(child, 0);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    EXPECT_TRUE(testutil::ended_within(child, testutil::kPatience))
        << "the child outlived the killed program";
}

TEST(ChildProcess, AProgramThatCannotStartIsReported) {
    testutil::TempDir dir;
    auto started = platform::spawn_process({dir / "missing", {}, {}, dir / "out.log"});
    EXPECT_FALSE(started.child);
    EXPECT_EQ(started.error, (dir / "missing").string() + ": No such file or directory");
    started = platform::spawn_process({"/bin/true", {}, dir / "no-folder", dir / "out.log"});
    EXPECT_FALSE(started.child);
    EXPECT_EQ(started.error, "/bin/true: No such file or directory");
}

}  // namespace
