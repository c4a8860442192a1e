#pragma once
// Developer switches read from the environment at start-up (QORV_PAGE, QORV_PILL_DEMO,
// QORV_PILL_ANIM), the pill's demonstration content, and the bounds of a stored window geometry.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/status_notice.h"

namespace qorv {

inline constexpr const char* kEnvPage = "QORV_PAGE";
inline constexpr const char* kEnvPillDemo = "QORV_PILL_DEMO";
inline constexpr const char* kEnvPillAnim = "QORV_PILL_ANIM";

// Looks a variable up; the default reads the process environment.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// A signed 32-bit decimal: optional "+" or "-", then ASCII digits, nothing else.
std::optional<std::int32_t> parse_i32(std::string_view s);

struct DevSwitches {
    std::optional<std::int32_t> page;  // QORV_PAGE set: its value, 0 when it does not parse
    std::optional<std::int32_t>
        pill_demo;           // QORV_PILL_DEMO set: its value, 1 when it does not parse
    bool pill_anim = false;  // QORV_PILL_ANIM set, to anything (empty too)
};

// A value that is not valid UTF-8 counts as absent.
DevSwitches read_dev_switches(const EnvLookup& env = process_env);

// What the pill shows for QORV_PILL_DEMO=n.
struct PillDemo {
    PillState state = PillState::Hidden;
    bool volume_open = false;
    float volume = 0.8f;
    std::string text;
    std::string model_name;
    std::string action_text;
    std::string timer_text = "0:07";
    std::array<float, 12> levels{0.2f, 0.5f, 0.8f,  1.0f,  0.6f, 0.9f,
                                 0.7f, 0.4f, 0.85f, 0.55f, 0.3f, 0.2f};
};
PillDemo pill_demo_content(std::int32_t n);

// One step of the test hook QORV_TEST_CALLS (tests of the built program, see app/program.h): a
// callback of the main window, invoked as its button or switch invokes it, with the bool it
// takes, once the update state equals `update_state` (without one: as soon as the loop runs).
struct TestCall {
    std::string callback;
    std::optional<bool> argument;
    std::optional<std::int32_t> update_state;
    bool operator==(const TestCall&) const = default;
};
// "name[=true|false][@state]" steps separated by commas; a step that reads otherwise is left out.
std::vector<TestCall> parse_test_calls(std::string_view text);

// A stored [x, y, w, h] is applied only inside these bounds; anything else keeps the default.
bool geometry_restorable(const std::array<std::int32_t, 4>& g);

// A minimised or parked window reports such values; its geometry is not stored.
bool geometry_storable(std::int32_t x, std::int32_t width);

}  // namespace qorv
