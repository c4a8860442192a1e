/*
 * Turns text from the environment into checked values and holds the window geometry limits.
 * read_dev_switches and parse_test_calls both rely on parse_i32, which refuses a malformed number
 * as a whole; the first then falls back to a default, the second drops the step.
 */
#include "app/dev_switches.h"

#include <cctype>
#include <cstdlib>
#include <limits>

#include "unicode.h"

namespace qorv {

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // One above the maximum is let through so that "-2147483648" parses; "2147483648" without
        // the minus fails the range check below. Stopping here also keeps a long row of digits
        // from overflowing `v`.
        if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

DevSwitches read_dev_switches(const EnvLookup& env) {
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto v = env(name);
        if (v && !unicode::is_valid_utf8(*v)) return std::nullopt;
        return v;
    };
    DevSwitches d;
    if (auto v = text(kEnvPage)) d.page = parse_i32(*v).value_or(0);
    if (auto v = text(kEnvPillDemo)) d.pill_demo = parse_i32(*v).value_or(1);
    d.pill_anim = text(kEnvPillAnim).has_value();
    return d;
}

PillDemo pill_demo_content(std::int32_t n) {
    PillDemo d;
    // 7 is a demo number, not a state: it shows Reading with the volume open and shares its text
    // with 5.
    d.state = n == 7 ? PillState::Reading : PillState(n);
    d.volume_open = n == 7;
    switch (n) {
        case 2:
            d.text = "Rozpoznaję…";
            break;
        case 3:
            d.text = "Wklejone · 23 słowa";
            d.action_text = "Cofnij";
            break;
        case 4:
            d.text = "Nie słychać mikrofonu";
            d.action_text = "Sprawdź";
            break;
        case 5:
        case 7:
            d.text = "Czytam tekst";
            break;
        case 6:
            d.text = "Piszę maila…";
            d.model_name = "Claude";
            break;
        default:
            break;
    }
    return d;
}

bool geometry_restorable(const std::array<std::int32_t, 4>& g) {
    auto [x, y, w, h] = g;
    // The limits are inclusive: [-199, -49, 700, 450] is applied, while an x of -200 is not.
    return x <= 7999 && x >= -199 && y <= 4999 && y >= -49 && w >= 700 && h >= 450;
}

// Looser than geometry_restorable: a width of 500 is stored, yet not applied at the next start.
bool geometry_storable(std::int32_t x, std::int32_t width) { return !(width < 300 || x < -10000); }

std::vector<TestCall> parse_test_calls(std::string_view text) {
    std::vector<TestCall> out;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view step = text.substr(0, comma);
        // Cut off before the step is checked, so each `continue` below still moves on.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        TestCall call;
        // The state is split off before the argument, as it comes last. "open=true@2,close=1,quit"
        // gives `open` with true at state 2 and a bare `quit`; `close` is dropped for its value.
        if (auto at = step.find('@'); at != std::string_view::npos) {
            call.update_state = parse_i32(step.substr(at + 1));
            if (!call.update_state) continue;
            step = step.substr(0, at);
        }
        if (auto eq = step.find('='); eq != std::string_view::npos) {
            const std::string_view value = step.substr(eq + 1);
            if (value != "true" && value != "false") continue;
            call.argument = value == "true";
            step = step.substr(0, eq);
        }
        bool plain = !step.empty();
        for (char c : step)
            plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!plain) continue;
        call.callback = std::string(step);
        out.push_back(std::move(call));
    }
    return out;
}

}  // namespace qorv
