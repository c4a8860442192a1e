#pragma once
// One hotkey combination: a virtual-key code (0 for modifiers only) and the four modifier flags.
#include <cstdint>

namespace qorv {

struct Binding {
    std::uint32_t key = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    bool operator==(const Binding&) const = default;
};

}  // namespace qorv
