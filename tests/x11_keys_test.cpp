// needs:
#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "platform/x11_keys.h"

using namespace platform;

// These tests pin the mapping between X keysyms and virtual-key codes in both directions, and the
// age worked out from a key's time stamp. Fixed rows check single keysyms, a sweep over the codes
// checks that the two mappings agree, and a last table covers clock wrap and the limits of a
// believable age.
TEST(X11Keys, KeysymsToVirtualKeys) {
    struct Row {
        const char* name;
        std::uint32_t keysym;
        std::uint32_t vk;
    };
    // Several keysyms may share one code, as 'v' and 'V' do; a keysym with no virtual key gives 0.
    const Row rows[] = {
        {"lower_v", 'v', 0x56},         {"upper_v", 'V', 0x56},        {"digit", '5', 0x35},
        {"space", 0x20, 0x20},          {"escape", 0xff1b, 0x1B},      {"control_l", 0xffe3, 0xA2},
        {"control_r", 0xffe4, 0xA3},    {"shift_l", 0xffe1, 0xA0},     {"alt_l", 0xffe9, 0xA4},
        {"altgr", 0xfe03, 0xA5},        {"super_l", 0xffeb, 0x5B},     {"f1", 0xffbe, 0x70},
        {"f24", 0xffd5, 0x87},          {"kp_0", 0xffb0, 0x60},        {"semicolon", 0x3b, 0xBA},
        {"grave", 0x60, 0xC0},          {"left", 0xff51, 0x25},        {"delete", 0xffff, 0x2E},
        {"iso_left_tab", 0xfe20, 0x09}, {"unknown_letter", 0x01b1, 0}, {"none", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(vk_from_keysym(r.keysym), r.vk);
    }
}

TEST(X11Keys, EveryVirtualKeyWithKeysymsRoundTrips) {
    int with_keys = 0;
    // Starts at 1 because 0 is the answer for no key.
    for (std::uint32_t vk = 1; vk < 0x100; ++vk) {
        const auto syms = keysyms_for_vk(vk);
        if (syms.empty()) continue;
        ++with_keys;
        SCOPED_TRACE(vk);
        // Generic modifiers are typed with the left key and read back as the sided code.
        const std::uint32_t back = vk_from_keysym(syms.front());
        if (vk == 0x10)
            EXPECT_EQ(back, 0xA0u);
        else if (vk == 0x11)
            EXPECT_EQ(back, 0xA2u);
        else if (vk == 0x12)
            EXPECT_EQ(back, 0xA4u);
        else
            EXPECT_EQ(back, vk);
    }
    // Codes without keysyms are skipped above, so an empty table would pass the loop; this count
    // catches that.
    EXPECT_GT(with_keys, 90);
    EXPECT_TRUE(keysyms_for_vk(0xFF).empty());
    // Order matters: the sweep reads back only the first keysym, here the lower-case one.
    EXPECT_EQ(keysyms_for_vk(0x56), (std::vector<std::uint32_t>{'v', 'V'}));
}

// A key's own time stamp, seen from the same wrapping millisecond clock later on.
TEST(KeyStamps, AgeOnTheSameClock) {
    using std::chrono::milliseconds;
    // Ages follow 32-bit wrapping subtraction: 0x100 - 0xFFFFFF00 gives 0x200, or 512 ms. A stamp
    // 4 ms ahead counts as age 0, but one 4000 ms ahead has no age. The upper limit is inclusive:
    // 60000 ms is accepted, 60001 is not.
    struct Row {
        const char* name;
        std::uint32_t now, stamp;
        std::optional<milliseconds> age;
    } rows[] = {
        {"just now", 5000, 5000, milliseconds(0)},
        {"handled 700 ms late", 5700, 5000, milliseconds(700)},
        {"across the clock's wrap", 0x100, 0xFFFFFF00u, milliseconds(0x200)},
        {"a coarse clock a tick ahead", 5000, 5004, milliseconds(0)},
        {"a minute old", 65000, 5000, milliseconds(60000)},
        {"more than a minute old: another clock", 65001, 5000, std::nullopt},
        {"far ahead: another clock", 5000, 9000, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(key_age_at(r.now, r.stamp), r.age);
    }
}
