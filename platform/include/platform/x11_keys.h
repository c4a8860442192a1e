#pragma once
// Windows virtual-key codes to and from X keysyms (settings keep virtual-key codes on every
// platform). Plain tables, no display needed.
#include <cstdint>
#include <vector>

namespace platform {

// 0 when the keysym has no virtual-key code. Letters in either case give the capital's code.
std::uint32_t vk_from_keysym(std::uint32_t keysym);

// Every keysym that carries the key, preferred first; empty when there is none.
std::vector<std::uint32_t> keysyms_for_vk(std::uint32_t vk);

}  // namespace platform
