// Child processes on the real Win32 calls: every argument reaches the child unchanged, the exit
// status comes back, children end when asked or dropped or when the program that started them is
// killed, and starting them leaks no handle.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/restart.h"
#include "windows_test_util.h"

namespace {

using namespace wintest;
using namespace std::chrono_literals;

// What a careless quoting breaks: blanks, quotes, backslashes before a quote and at the end,
// the empty argument, Polish letters, and what a shell would expand.
const std::vector<std::string> kTrickyArgs = {
    "plain",
    "two words",
    "",
    "say \"cześć\"",
    "\"",
    "back\\slash",
    "trailing backslash\\",
    "\\\\server\\share\\",
    "backslashes then a quote\\\\\"",
    "zażółć gęślą jaźń",
    "ŁÓDŹ",
    "tab\tand\nnewline",
    "C:\\Program Files\\QORV Voice\\",
    "a\"b\"c",
    "%PATH% ^& | < >",
};

// The echo child copied into a folder whose name has a blank and Polish letters.
struct ChildFolder {
    // Declared before program because the copy's path is built from it. Tests declare the folder
    // before the children they start, so it is destroyed after them; Windows does not delete the
    // file of a running program.
    TempDir dir{"Głos ż spacją"};
    fs::path program = dir.path() / L"echo child.exe";
    ChildFolder() { fs::copy_file(own_folder() / L"echo_child.exe", program); }

    // The first argument picks what the child does ("echo", "exit", "sleep" and so on). The braces
    // below fill the fields in order: program, arguments, working folder, log.
    platform::SpawnOutcome spawn(std::vector<std::string> args, const fs::path& log,
                                 fs::path working_dir = {}) const {
        return platform::spawn_process({program, std::move(args), std::move(working_dir), log});
    }
};

TEST(Process, ChildGetsEveryArgumentUnchanged) {
    ChildFolder folder;
    const fs::path log = folder.dir.path() / L"dziennik.log";
    // "echo" is the child's mode and is not reported back, so the log is compared with the tricky
    // arguments alone.
    std::vector<std::string> args = {"echo"};
    args.insert(args.end(), kTrickyArgs.begin(), kTrickyArgs.end());
    auto started = folder.spawn(args, log);
    ASSERT_TRUE(started.child) << started.error;
    const auto status = started.child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    // Read after wait(), when the child has finished writing. The empty argument shows up as a
    // lone NUL, which split_nul turns into an empty string, so a lost or merged argument changes
    // the list. A missing log gives an empty list and fails here too.
    EXPECT_EQ(split_nul(read_file(log).value_or("")), kTrickyArgs);
}

TEST(Process, ExitStatusComesBack) {
    struct Row {
        const char* name;
        const char* code;
        // Wider than 32 bits so that the crash code compares as the positive 3221225477; as a
        // signed 32-bit number it would be -1073741819.
        std::int64_t value;
        const char* text;
    };
    ChildFolder folder;
    // 70000 does not fit in 16 bits: a status cut to 16 bits would read 4464, one cut to 8 bits
    // 112. The last row also pins the text's form, hexadecimal where the smaller codes are
    // decimal.
    for (const Row& row :
         {Row{"success", "0", 0, "exit code: 0"}, Row{"small", "3", 3, "exit code: 3"},
          Row{"large", "70000", 70000, "exit code: 70000"},
          Row{"crash", "0xC0000005", 0xC0000005, "exit code: 0xc0000005"}}) {
        SCOPED_TRACE(row.name);
        auto started = folder.spawn({"exit", row.code}, folder.dir.path() / L"log");
        ASSERT_TRUE(started.child) << started.error;
        EXPECT_GT(started.child->id(), 0);
        const auto status = started.child->wait();
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->signaled);
        EXPECT_EQ(status->code, row.value);
        EXPECT_EQ(platform::exit_status_text(*status), row.text);
        // Reaped once: asking again gives the same status.
        EXPECT_EQ(started.child->try_wait().value_or(platform::ExitStatus{true, -1}).code,
                  row.value);
    }
}

TEST(Process, ChildCanBeEnded) {
    ChildFolder folder;
    auto started = folder.spawn({"sleep"}, folder.dir.path() / L"log");
    ASSERT_TRUE(started.child) << started.error;
    platform::Child& child = *started.child;
    // Gives a child that fails right after its start the time to end, so that the next check can
    // notice it.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(child.try_wait()) << "a sleeping child has not ended";
    EXPECT_TRUE(child.kill());
    const auto status = child.wait();
    ASSERT_TRUE(status);
    // A killed child reports 1, the code kill() ends it with; the sleeper has no exit code of its
    // own to give.
    EXPECT_EQ(status->code, 1);
    EXPECT_TRUE(child.kill()) << "a child that is gone counts as ended";
}

TEST(Process, EndingAChildThatAlreadyExitedCountsAsDone) {
    ChildFolder folder;
    auto started = folder.spawn({"exit", "4"}, folder.dir.path() / L"log");
    ASSERT_TRUE(started.child) << started.error;
    // Waiting through a separate handle leaves the Child object untouched, so kill() below is the
    // first call on it after the exit. Asking wait() or try_wait() first would test a status that
    // was already collected.
    HANDLE watch = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(started.child->id()));
    ASSERT_TRUE(watch);
    ASSERT_EQ(WaitForSingleObject(watch, kPatienceMs), WAIT_OBJECT_0) << "the child never exited";
    CloseHandle(watch);
    EXPECT_TRUE(started.child->kill());
    const auto status = started.child->wait();
    ASSERT_TRUE(status);
    // 4 is what the child was told to exit with; a kill that had taken effect would show 1, as in
    // ChildCanBeEnded.
    EXPECT_EQ(status->code, 4) << "the exit status is the child's own, not the kill's";
}

TEST(Process, DroppedRunningChildIsEndedAndReaped) {
    ChildFolder folder;
    // Lives outside the block because it must outlast the Child. An open handle keeps naming the
    // same process even after that process has ended.
    HANDLE watch = nullptr;
    {
        auto started = folder.spawn({"sleep"}, folder.dir.path() / L"log");
        ASSERT_TRUE(started.child) << started.error;
        watch = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(started.child->id()));
        ASSERT_TRUE(watch);
        // Shows the child still running just before the drop; otherwise the check after the block
        // could pass for a child that had ended by itself.
        EXPECT_EQ(WaitForSingleObject(watch, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // A zero timeout leaves no grace: the destructor has to return after the process has ended,
    // not merely after asking it to end.
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0) << "the child outlived its Child";
    CloseHandle(watch);
}

TEST(Process, ChildEndsWithAProgramThatIsKilled) {
    ChildFolder folder;
    const fs::path id_file = folder.dir.path() / L"dziecko.txt";
    // Two generations: this test starts "parent", which starts a child of its own and writes that
    // child's id to the file.
    auto program = folder.spawn({"parent", narrow(id_file.native())}, folder.dir.path() / L"log");
    ASSERT_TRUE(program.child) << program.error;
    ASSERT_TRUE(wait_until([&] { return fs::exists(id_file); }, kPatience))
        << "the program never wrote its child's id";
    const DWORD id = std::stoul(read_file(id_file).value_or("0"));
    // PROCESS_TERMINATE is for the clean-up at the end, SYNCHRONIZE for the waits.
    HANDLE watch = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    ASSERT_TRUE(watch);
    EXPECT_EQ(WaitForSingleObject(watch, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(program.child->kill());  // ended from outside, as the task manager ends it
    ASSERT_TRUE(program.child->wait());
    // The killed program gets no chance to run code of its own, so its child's end has to come
    // from the system; hence a patient wait and not a zero one.
    const bool ended = WaitForSingleObject(watch, kPatienceMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the child outlived the program";
    // A survivor is ended here so that a failed case leaves no process behind.
    if (!ended) TerminateProcess(watch, 1);
    CloseHandle(watch);
}

TEST(Process, OutputAndErrorShareTheEmptiedLogAndInputIsEmpty) {
    ChildFolder folder;
    const fs::path log = folder.dir.path() / L"zapis wyjścia.log";
    // 47 bytes against the 23 of the new output: writing over the old text without emptying the
    // file would leave 24 bytes of it at the end.
    ASSERT_TRUE(write_file(log, "an older run's output, longer than the new one\n"));
    auto started = folder.spawn({"streams"}, log);
    ASSERT_TRUE(started.child) << started.error;
    ASSERT_TRUE(started.child->wait());
    // Comparing the whole file checks several things at once: both streams land in it in the order
    // written, nothing old remains, and reading the input ends without a byte.
    EXPECT_EQ(read_file(log), "out\nerr\nstdin: 0 bytes\n");
}

TEST(Process, WorkingFolderAndProgramPathReachTheChild) {
    ChildFolder folder;
    // A folder other than the program's, so that a child started in its program's folder would be
    // noticed.
    TempDir work("praca źródłowa");
    auto started = folder.spawn({"where"}, folder.dir.path() / L"log", work.path());
    ASSERT_TRUE(started.child) << started.error;
    ASSERT_TRUE(started.child->wait());
    const auto seen = split_nul(read_file(folder.dir.path() / L"log").value_or(""));
    ASSERT_EQ(seen.size(), 2u);
    // equivalent() asks whether both paths lead to the same folder, so another spelling of it
    // passes. The program path below must match as written.
    EXPECT_TRUE(fs::equivalent(fs::path(widen(seen[0])), work.path())) << seen[0];
    EXPECT_EQ(fs::path(widen(seen[1])), folder.program) << seen[1];
}

TEST(Process, StartFailuresAreReportedWithTheSystemsText) {
    ChildFolder folder;
    struct Row {
        const char* name;
        fs::path program;
        fs::path log;
    };
    for (const Row& row :
         {Row{"no such program", folder.dir.path() / L"brak.exe", folder.dir.path() / L"log"},
          Row{"log in a missing folder", folder.program, folder.dir.path() / L"nie ma" / L"log"}}) {
        SCOPED_TRACE(row.name);
        // Called directly because ChildFolder::spawn always starts the copied program, while the
        // first row needs one that does not exist.
        const auto started = platform::spawn_process({row.program, {"echo"}, {}, row.log});
        EXPECT_FALSE(started.child);
        // Looks for the fixed part alone, since the system's message may come in another language.
        EXPECT_NE(started.error.find("(os error "), std::string::npos) << started.error;
    }
}

TEST(Process, StartingAndEndingChildrenLeaksNoHandle) {
    ChildFolder folder;
    const fs::path log = folder.dir.path() / L"log";
    // Its locals are destroyed when it returns, so the handles are counted with no Child object
    // left. A failing ASSERT inside leaves this lambda, not the whole test.
    auto round = [&] {
        auto echo = folder.spawn({"echo", "x"}, log);
        ASSERT_TRUE(echo.child) << echo.error;
        ASSERT_TRUE(echo.child->wait());
        auto sleeper = folder.spawn({"sleep"}, log);
        ASSERT_TRUE(sleeper.child) << sleeper.error;
        // Killed but not waited for here: the destructor of moved has to finish the job and close
        // the handles.
        ASSERT_TRUE(sleeper.child->kill());
        platform::Child moved = std::move(*sleeper.child);  // the handles move with it
        EXPECT_FALSE(sleeper.child->valid());
        auto dropped = folder.spawn({"sleep"}, log);  // ended by its destructor
        ASSERT_TRUE(dropped.child) << dropped.error;
        // A failed start must give back whatever it had opened before it failed.
        EXPECT_FALSE(folder.spawn({"echo"}, folder.dir.path() / L"nie ma" / L"log").child);
    };
    round();  // the first start loads what the system keeps for later ones
    const auto before = own_handle_count();
    ASSERT_TRUE(before) << "the system tells no handle count";
    for (int i = 0; i < 3; ++i) round();
    // Exact equality over three rounds, so even one handle lost per round shows as three too many.
    // No count at the end fails as well, because before holds a value.
    EXPECT_EQ(own_handle_count(), before);
}

TEST(Process, OwnPathStaysThePathItStartedFromAfterARename) {
    ChildFolder folder;
    const fs::path out = folder.dir.path() / L"ścieżka.txt";
    auto started = folder.spawn({"renamed", narrow(out.native())}, folder.dir.path() / L"log");
    ASSERT_TRUE(started.child) << started.error;
    const auto status = started.child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    // Proves the rename really happened; without it the path check below would pass for a program
    // that never moved.
    EXPECT_TRUE(fs::exists(folder.program.native() + L".old"));
    EXPECT_EQ(read_file(out), narrow(folder.program.native()));
}

TEST(Process, AHandoverThatCannotStartSaysWhy) {
    ChildFolder folder;
    const auto h = platform::hand_over(folder.dir.path() / L"nie ma.exe", {"x"}, 10s);
    // NotStarted is kept apart from Ended, where the program ran and exited before it said it was
    // up.
    EXPECT_EQ(h.end, platform::Handover::End::NotStarted);
    EXPECT_FALSE(h.error.empty());
}

// The new version gets every argument unchanged and its "up" ends the wait.
TEST(Process, AHandedOverProgramGetsEveryArgumentAndSaysUp) {
    ChildFolder folder;
    const fs::path out = folder.dir.path() / L"argumenty.txt";
    std::vector<std::string> args = {"up", narrow(out.native())};
    args.insert(args.end(), kTrickyArgs.begin(), kTrickyArgs.end());
    const auto h = platform::hand_over(folder.program, args, kPatience);
    EXPECT_EQ(h.end, platform::Handover::End::Up);
    // The handover can return before the file is there, so the test polls for it.
    ASSERT_TRUE(wait_until([&] { return fs::exists(out); }, kPatience))
        << "the new version never wrote the arguments it got";
    EXPECT_EQ(split_nul(read_file(out).value_or("")), kTrickyArgs);
    // Independent of the handover: at least one processor must be reported.
    EXPECT_GT(platform::processor_count(), 0u);
}

TEST(Process, AHandoverTellsAnEndBeforeUpAndEndsASilentOne) {
    ChildFolder folder;
    // The long limit makes sure that the child's exit, not the clock, ends this wait.
    const auto exited = platform::hand_over(folder.program, {"exit", "3"}, kPatience);
    EXPECT_EQ(exited.end, platform::Handover::End::Ended);
    EXPECT_EQ(exited.status.code, 3);
    // Short because this child never says it is up, so the whole limit is spent.
    const auto silent = platform::hand_over(folder.program, {"sleep"}, 300ms);
    EXPECT_EQ(silent.end, platform::Handover::End::Silent);
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(silent.id));
    if (p) {  // the id may already be gone altogether
        EXPECT_EQ(WaitForSingleObject(p, kPatienceMs), WAIT_OBJECT_0) << "the silent one lives on";
        CloseHandle(p);
    }
}

// A new version that does not come up is ended with what it started, even a process it started
// on its own, outside the program's way of starting children.
TEST(Process, AHandoverEndsWhatASilentVersionStarted) {
    ChildFolder folder;
    const fs::path id_file = folder.dir.path() / L"wnuk.txt";
    // Several times what a first start in a fresh prefix takes.
    const auto silent =
        platform::hand_over(folder.program, {"loose", narrow(id_file.native())}, 10s);
    EXPECT_EQ(silent.end, platform::Handover::End::Silent);
    // Without the id there would be no process to look for, and the case would prove nothing.
    ASSERT_TRUE(fs::exists(id_file)) << "the silent version had not started its child in 10 s";
    const DWORD id = std::stoul(read_file(id_file).value_or("0"));
    HANDLE left = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    if (left) {  // the id may already be gone altogether
        const bool ended = WaitForSingleObject(left, 5000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "its child " << id << " still runs";
        if (!ended) TerminateProcess(left, 1);
        CloseHandle(left);
    }
}

}  // namespace
