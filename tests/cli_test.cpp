// needs:
#include "app/cli.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using Args = std::vector<std::string>;

// A switch matches by exact, case-sensitive comparison with one whole argument, at any position
// including index 0. Each row checks both switches, so a match on one that leaks into the other
// shows up too.
TEST(Cli, SwitchesCountOnlyAsWholeArguments) {
    struct Row {
        const char* name;
        Args args;
        bool updated, hidden;
    } rows[] = {
        {"none", {"/p/qorv-voice"}, false, false},
        {"both", {"/p/qorv-voice", "--hidden", "--updated"}, true, true},
        {"twice", {"/p/qorv-voice", "--updated", "--updated"}, true, false},
        {"capital letter", {"/p/qorv-voice", "--Updated", "--HIDDEN"}, false, false},
        {"appended value", {"/p/qorv-voice", "--updated=1", "--hidden2"}, false, false},
        {"program path counts too", {"--hidden"}, false, true},
        {"inside another argument", {"/p/qorv-voice", "x --hidden"}, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(qorv::has_switch(r.args, qorv::kSwitchUpdated), r.updated);
        EXPECT_EQ(qorv::has_switch(r.args, qorv::kSwitchHidden), r.hidden);
    }
}

// The first --bench wins and takes the argument after it, so /recs is returned and /other is
// ignored. A longer word such as --benchmark does not count.
TEST(Cli, BenchTakesTheFollowingArgument) {
    EXPECT_FALSE(qorv::bench_request(Args{"/p", "--benchmark", "x"}));
    auto r = qorv::bench_request(Args{"/p", "--hidden", "--bench", "/recs", "--bench", "/other"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->folder, "/recs");
    // With --bench as the last argument there is still a request, only without a folder; callers
    // must tell that apart from no request at all.
    auto last = qorv::bench_request(Args{"/p", "--bench"});
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->folder);
}

// The sleep function is passed in, so the test records the durations instead of waiting. Repeating
// the switch must not add a second pause.
TEST(Cli, UpdatedPausesOnceFor1500ms) {
    std::vector<std::chrono::milliseconds> sleeps;
    auto rec = [&](std::chrono::milliseconds d) { sleeps.push_back(d); };
    qorv::pause_after_update(Args{"/p", "--updated", "--updated"}, rec);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].count(), 1500);
    qorv::pause_after_update(Args{"/p", "--updated=yes"}, rec);
    // The vector still holds the entry from the first call, so a size of 1 means this call added
    // no pause.
    EXPECT_EQ(sleeps.size(), 1u);
}

// The old file is found from the program's own path with .old appended, and the program itself
// must stay.
TEST(Cli, OldProgramFileRemoved) {
    testutil::TempDir dir;
    auto program = dir / "qorv-voice";
    testutil::write_file(program, "new");
    testutil::write_file(dir / "qorv-voice.old", "old");
    qorv::remove_old_program(program);
    EXPECT_FALSE(std::filesystem::exists(dir / "qorv-voice.old"));
    EXPECT_TRUE(std::filesystem::exists(program));
    // Nothing to remove, or no program path: silently nothing.
    qorv::remove_old_program(program);
    // No expectation follows: both calls pass by returning, and an escaping exception would fail
    // the test.
    qorv::remove_old_program(std::nullopt);
}

}  // namespace
