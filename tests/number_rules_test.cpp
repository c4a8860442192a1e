// needs: ui
// The exact number rules behind the pill and the update banner: the spinner's arc, the volume
// steps of the wheel and the slider, and the whole percentages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/number_rules.h"

namespace {

// The arc is a quarter of a circle of radius 7 around (8, 8), and a full turn takes 800. At 100 it
// has turned by 45 degrees: 8 + 7 * cos 45° = 12.949747 for the start, and the end lies 90 degrees
// further at 3.0502524. The text is compared whole, so the number format counts too.
TEST(SpinnerArc, PathTextAtClockTimes) {
    struct Row {
        const char* name;
        double t;
        const char* path;
    };
    const Row rows[] = {
        {"start", 0, "M 15 8 A 7 7 0 0 1 8 15"},
        {"an eighth of a turn", 100, "M 12.949747 12.949747 A 7 7 0 0 1 3.0502524 12.949747"},
        {"a quarter turn", 200, "M 8 15 A 7 7 0 0 1 1 8"},
        {"a full turn", 800, "M 15 8 A 7 7 0 0 1 8 15"},
        {"a turn and a quarter", 1000, "M 8 15 A 7 7 0 0 1 1 8"},
        {"half a turn", 400, "M 1 8 A 7 7 0 0 1 8 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv_ui::spinner_arc_path(row.t).toStdString(), row.path);
    }
}

// Only the sign of the delta matters, not its size: 1 raises by the same 0.05 as 120, and 0 counts
// as down. The result is held within 0 to 1.5, so 1.48 + 0.05 = 1.53 becomes 1.5, and 2.0 - 0.05 =
// 1.95 does as well.
TEST(PillVolume, WheelStepsAndClamps) {
    struct Row {
        const char* name;
        float volume;
        double delta;
        float expected;
    };
    const Row rows[] = {
        {"up from zero", 0.0f, 120, 0.05f},
        {"down from one", 1.0f, -120, 0.95f},
        {"a zero delta lowers", 1.0f, 0, 0.95f},
        {"a small positive delta raises", 1.0f, 1, 1.05f},
        {"up at the top stays", 1.5f, 120, 1.5f},
        {"up near the top clamps", 1.48f, 120, 1.5f},
        {"down at zero stays", 0.0f, -120, 0.0f},
        {"down near zero clamps", 0.02f, -120, 0.0f},
        {"above the top from outside clamps", 2.0f, -120, 1.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv_ui::wheel_volume(row.volume, row.delta), row.expected);
    }
}

// The track is 130 wide and stands for 0 to 1.5, so 65 gives 65 / 130 * 1.5 = 0.75. Positions
// beyond either end count as that end.
TEST(PillVolume, SliderPositionToVolume) {
    struct Row {
        const char* name;
        double x;
        float expected;
    };
    const Row rows[] = {
        {"left end", 0, 0.0f},     {"past the left end", -40, 0.0f},
        {"right end", 130, 1.5f},  {"past the right end", 400, 1.5f},
        {"the middle", 65, 0.75f}, {"the 100 % mark", 130.0 / 1.5, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 130 / 1.5 has no exact binary value, so this comparison allows for rounding, unlike the
        // exact one for the wheel.
        EXPECT_FLOAT_EQ(qorv_ui::slider_volume(row.x), row.expected);
    }
}

// The precision of the product matters. 0.005f is slightly less than 0.005, so a hundred times it
// is 0.49999999 and rounds to 0; multiplied as floats it would become exactly 0.5 and round to 1.
// 0.125 gives exactly 12.5 and so 13, and the negative one -13. NaN must be caught before the
// conversion, as turning it into an integer is undefined.
TEST(WholePercent, HalvesAwayFromZero) {
    struct Row {
        const char* name;
        float value;
        long long expected;
    };
    const Row rows[] = {
        {"0.425 as a float is just above the half", 0.425f, 43},
        {"one", 1.0f, 100},
        {"zero", 0.0f, 0},
        {"0.8", 0.8f, 80},
        {"top of the volume", 1.5f, 150},
        {"a small step", 0.001f, 0},
        {"an exact half", 0.125f, 13},
        {"a negative exact half", -0.125f, -13},
        {"just below a half", 0.005f, 0},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv_ui::whole_percent(row.value), row.expected);
    }
}

}  // namespace
