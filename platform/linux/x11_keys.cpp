#include "platform/x11_keys.h"

#include <cstddef>
#include <utility>

namespace platform {
namespace {

// (virtual-key code, keysym); the first row of a code is the keysym to type it with.
constexpr std::pair<std::uint32_t, std::uint32_t> kTable[] = {
    {0x08, 0xff08},                      // BackSpace
    {0x09, 0xff09},                      // Tab
    {0x09, 0xfe20},                      // ISO_Left_Tab (Shift+Tab)
    {0x0D, 0xff0d},                      // Return
    {0x0D, 0xff8d},                      // KP_Enter
    {0x13, 0xff13},                      // Pause
    {0x14, 0xffe5},                      // Caps_Lock
    {0x1B, 0xff1b},                      // Escape
    {0x20, 0x0020},                      // space
    {0x21, 0xff55},                      // Prior
    {0x22, 0xff56},                      // Next
    {0x23, 0xff57},                      // End
    {0x24, 0xff50},                      // Home
    {0x25, 0xff51},                      // Left
    {0x26, 0xff52},                      // Up
    {0x27, 0xff53},                      // Right
    {0x28, 0xff54},                      // Down
    {0x2C, 0xff61},                      // Print
    {0x2D, 0xff63},                      // Insert
    {0x2E, 0xffff},                      // Delete
    {0x5B, 0xffeb},                      // Super_L
    {0x5C, 0xffec},                      // Super_R
    {0x5D, 0xff67},                      // Menu
    {0x6A, 0xffaa},                      // KP_Multiply
    {0x6B, 0xffab},                      // KP_Add
    {0x6D, 0xffad},                      // KP_Subtract
    {0x6E, 0xffae},                      // KP_Decimal
    {0x6F, 0xffaf},                      // KP_Divide
    {0x90, 0xff7f},                      // Num_Lock
    {0x91, 0xff14},                      // Scroll_Lock
    {0x10, 0xffe1},                      // Shift: typed as the left one
    {0x10, 0xffe2},     {0x11, 0xffe3},  // Control
    {0x11, 0xffe4},     {0x12, 0xffe9},  // Alt
    {0x12, 0xffea},     {0xA0, 0xffe1},  // Shift_L
    {0xA1, 0xffe2},                      // Shift_R
    {0xA2, 0xffe3},                      // Control_L
    {0xA3, 0xffe4},                      // Control_R
    {0xA4, 0xffe9},                      // Alt_L
    {0xA4, 0xffe7},                      // Meta_L
    {0xA5, 0xffea},                      // Alt_R
    {0xA5, 0xfe03},                      // ISO_Level3_Shift (AltGr)
    {0xA5, 0xffe8},                      // Meta_R
    {0xBA, 0x003b},                      // semicolon
    {0xBB, 0x003d},                      // equal
    {0xBC, 0x002c},                      // comma
    {0xBD, 0x002d},                      // minus
    {0xBE, 0x002e},                      // period
    {0xBF, 0x002f},                      // slash
    {0xC0, 0x0060},                      // grave
    {0xDB, 0x005b},                      // bracketleft
    {0xDC, 0x005c},                      // backslash
    {0xDD, 0x005d},                      // bracketright
    {0xDE, 0x0027},                      // apostrophe
    {0xE2, 0x003c},                      // less (the extra key of European keyboards)
    {0xA6, 0x1008ff26},                  // XF86Back
    {0xA7, 0x1008ff27},                  // XF86Forward
    {0xAD, 0x1008ff12},                  // XF86AudioMute
    {0xAE, 0x1008ff11},                  // XF86AudioLowerVolume
    {0xAF, 0x1008ff13},                  // XF86AudioRaiseVolume
    {0xB0, 0x1008ff17},                  // XF86AudioNext
    {0xB1, 0x1008ff16},                  // XF86AudioPrev
    {0xB2, 0x1008ff15},                  // XF86AudioStop
    {0xB3, 0x1008ff14},                  // XF86AudioPlay
    {0x60, 0xff9e},                      // KP_Insert (NumLock off) counts as Num 0 ... Num 9
    {0x61, 0xff9c},                      // KP_End
    {0x62, 0xff99},                      // KP_Down
    {0x63, 0xff9b},                      // KP_Next
    {0x64, 0xff96},                      // KP_Left
    {0x65, 0xff9d},                      // KP_Begin
    {0x66, 0xff98},                      // KP_Right
    {0x67, 0xff95},                      // KP_Home
    {0x68, 0xff97},                      // KP_Up
    {0x69, 0xff9a},                      // KP_Prior
    {0x6E, 0xff9f},                      // KP_Delete
};

}  // namespace

std::uint32_t vk_from_keysym(std::uint32_t ks) {
    if (ks >= '0' && ks <= '9') return ks;
    if (ks >= 'A' && ks <= 'Z') return ks;
    if (ks >= 'a' && ks <= 'z') return ks - 'a' + 'A';
    if (ks >= 0xffb0 && ks <= 0xffb9) return 0x60 + (ks - 0xffb0);  // KP_0..KP_9
    if (ks >= 0xffbe && ks <= 0xffd5) return 0x70 + (ks - 0xffbe);  // F1..F24
    // Modifier keysyms: the sided code, as a low-level hook reports it.
    for (const auto& [vk, sym] : kTable) {
        if (sym == ks && (vk < 0x10 || vk > 0x12)) return vk;
    }
    return 0;
}

std::vector<std::uint32_t> keysyms_for_vk(std::uint32_t vk) {
    if (vk >= '0' && vk <= '9') return {vk};
    if (vk >= 'A' && vk <= 'Z') return {vk - 'A' + 'a', vk};
    if (vk >= 0x60 && vk <= 0x69) {
        std::vector<std::uint32_t> out{0xffb0 + (vk - 0x60)};
        for (const auto& [v, sym] : kTable) {
            if (v == vk) out.push_back(sym);
        }
        return out;
    }
    if (vk >= 0x70 && vk <= 0x87) return {0xffbe + (vk - 0x70)};
    std::vector<std::uint32_t> out;
    for (const auto& [v, sym] : kTable) {
        if (v == vk) out.push_back(sym);
    }
    return out;
}

}  // namespace platform
