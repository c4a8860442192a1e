// Developer switches from the environment, the pill's demonstration content and the bounds of
// the stored window geometry.
#include "app/dev_switches.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qorv::DevSwitches;

// Stands in for the process environment, so tests neither change it nor depend on it. The map is
// captured by value because the lookup outlives the call's argument. A missing name gives nullopt
// and an empty variable gives "", a difference the tests below rely on.
qorv::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// Three outcomes are kept apart: an absent variable leaves the page unset, a readable whole number
// is stored without a range check, and text that is no number becomes 0.
TEST(DevSwitches, PageValueOrZeroAndAbsentStaysAbsent) {
    struct Row {
        const char* name;
        std::optional<std::string> value;
        std::optional<int> page;
    };
    // The whole value must be a number that fits 32 bits: " 3" and "3a" give 0 where std::stoi
    // would accept both, and 2147483648, one past the largest, gives 0 instead of being clamped.
    // Leading zeros do not count as overflow. The last row holds a byte that is never valid UTF-8,
    // so it counts as absent although a digit follows.
    const Row rows[] = {
        {"absent", std::nullopt, std::nullopt},
        {"modes", "3", 3},
        {"plus sign", "+4", 4},
        {"negative stored unchanged", "-1", -1},
        {"beyond the pages", "42", 42},
        {"letters", "x", 0},
        {"empty", "", 0},
        {"lone sign", "-", 0},
        {"space", " 3", 0},
        {"trailing text", "3a", 0},
        {"largest", "2147483647", 2147483647},
        {"smallest", "-2147483648", -2147483648LL},
        {"overflow", "2147483648", 0},
        {"underflow", "-2147483649", 0},
        {"many digits", "000000000000000000007", 7},
        {"not text", std::string("\xff\x33"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::map<std::string, std::string> vars;
        // The key is added only when the row has a value; an empty string in its place would test
        // the "empty" row twice and the absent one never.
        if (row.value) vars[qorv::kEnvPage] = *row.value;
        DevSwitches d = qorv::read_dev_switches(env_of(vars));
        EXPECT_EQ(d.page, row.page);
    }
}

// Unreadable text means 1 here, not 0 as for the page, so setting the variable to anything still
// shows a demo. The animation switch looks only at presence: even an empty value turns it on.
TEST(DevSwitches, PillDemoDefaultsToOneAndAnimAnyValue) {
    DevSwitches none = qorv::read_dev_switches(env_of({}));
    EXPECT_FALSE(none.pill_demo);
    EXPECT_FALSE(none.pill_anim);
    DevSwitches d =
        qorv::read_dev_switches(env_of({{qorv::kEnvPillDemo, "abc"}, {qorv::kEnvPillAnim, ""}}));
    EXPECT_EQ(d.pill_demo, 1);
    EXPECT_TRUE(d.pill_anim);
    EXPECT_EQ(qorv::read_dev_switches(env_of({{qorv::kEnvPillDemo, "6"}})).pill_demo, 6);
}

// A step is a name, then an optional =true or =false, then an optional @ with the state to wait
// for; commas part the steps.
TEST(DevSwitches, TestCallsReadStepByStep) {
    using qorv::TestCall;
    struct Row {
        const char* name;
        const char* text;
        std::vector<TestCall> calls;
    };
    // "autostart_toggled=true@2" gives the name, the argument true and state 2. "@0" is a real
    // state to wait for and differs from having none. In the last row each broken step is dropped
    // by itself, so check_updates at the end is still read.
    const Row rows[] = {
        {"empty", "", {}},
        {"one plain callback", "check_updates", {{"check_updates", {}, {}}}},
        {"waiting for a state", "start_update@3", {{"start_update", {}, 3}}},
        {"with its argument and state",
         "autostart_toggled=true@2",
         {{"autostart_toggled", true, 2}}},
        {"in order",
         "check_updates@0,start_update@3,offline_toggled=false",
         {{"check_updates", {}, 0}, {"start_update", {}, 3}, {"offline_toggled", false, {}}}},
        {"unreadable steps are left out",
         "a@x,b=maybe,,c d,@1,=true,check_updates",
         {{"check_updates", {}, {}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::parse_test_calls(row.text), row.calls);
    }
}

// The number normally becomes the state as it is, even 9 or -2, which get blank texts. The
// exception is 7, which shows state 5 again with the volume open.
TEST(DevSwitches, PillDemoContentByState) {
    struct Row {
        int n;
        int state;
        bool volume_open;
        const char* text;
        const char* model;
        const char* action;
    };
    const Row rows[] = {
        {1, 1, false, "", "", ""},
        {2, 2, false, "Rozpoznaję…", "", ""},
        {3, 3, false, "Wklejone · 23 słowa", "", "Cofnij"},
        {4, 4, false, "Nie słychać mikrofonu", "", "Sprawdź"},
        {5, 5, false, "Czytam tekst", "", ""},
        {6, 6, false, "Piszę maila…", "Claude", ""},
        {7, 5, true, "Czytam tekst", "", ""},
        {9, 9, false, "", "", ""},
        {-2, -2, false, "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        qorv::PillDemo d = qorv::pill_demo_content(row.n);
        EXPECT_EQ(int(d.state), row.state);
        EXPECT_EQ(d.volume_open, row.volume_open);
        EXPECT_EQ(d.text, row.text);
        EXPECT_EQ(d.model_name, row.model);
        EXPECT_EQ(d.action_text, row.action);
        // These values do not depend on the row, so they must hold for unknown numbers too.
        EXPECT_EQ(d.timer_text, "0:07");
        EXPECT_FLOAT_EQ(d.volume, 0.8f);
        EXPECT_FLOAT_EQ(d.levels[3], 1.0f);
        EXPECT_FLOAT_EQ(d.levels[8], 0.85f);
    }
}

// The four numbers are x, y, width and height. Every refused row breaks a single limit, so a
// failure names the bound at fault. The position limits are exclusive (x -199 passes, -200 does
// not) while the smallest size, 700 by 450, is itself allowed.
TEST(WindowGeometry, RestoredOnlyWithinBounds) {
    struct Row {
        const char* name;
        std::array<std::int32_t, 4> g;
        bool restored;
    };
    const Row rows[] = {
        {"ordinary", {100, 100, 1240, 820}, true},
        {"width below 700", {100, 100, 699, 800}, false},
        {"height below 450", {100, 100, 900, 449}, false},
        {"smallest corner", {-199, -49, 700, 450}, true},
        {"x too far left", {-200, 0, 900, 600}, false},
        {"y too far up", {0, -50, 900, 600}, false},
        {"x too far right", {8000, 0, 900, 600}, false},
        {"x at the right bound", {7999, 0, 900, 600}, true},
        {"y too low", {0, 5000, 900, 600}, false},
        {"y at the lower bound", {0, 4999, 900, 600}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::geometry_restorable(row.g), row.restored);
    }
}

// Storing is looser than restoring: a width of 300 is stored here, yet geometry_restorable refuses
// anything below 700. Both limits are inclusive, so x -10000 is still stored and -10001 is not.
TEST(WindowGeometry, ParkedOrMinimisedWindowIsNotStored) {
    struct Row {
        const char* name;
        std::int32_t x, width;
        bool stored;
    };
    const Row rows[] = {
        {"ordinary", 10, 1240, true},           {"parked", -10001, 1240, false},
        {"edge of parked", -10000, 1240, true}, {"narrow", 10, 299, false},
        {"narrowest stored", 10, 300, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::geometry_storable(row.x, row.width), row.stored);
    }
}

}  // namespace
