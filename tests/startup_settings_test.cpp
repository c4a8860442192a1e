// The settings step of start-up: the two fix-ups of a file that was read and the known models.
#include "app/startup_settings.h"

#include <gtest/gtest.h>

namespace {

using qorv::Binding;
using qorv::Provider;
using qorv::Settings;

// Bindings compare as a whole, modifiers and key together; 32 is the character code of the space
// bar, as 'D' is that of its letter.
const Binding kCtrlSpace{.ctrl = true, .key = 32};
const Binding kCtrlShiftD{.ctrl = true, .shift = true, .key = 'D'};
const Binding kCtrlAltSpace{.ctrl = true, .alt = true, .key = 32};

// The mode under test sits in the middle. The modes around it both hold Ctrl+Space, so a fix-up
// that went by binding alone, or went on past the first "raw", would change one of them and show.
Settings with_raw(Binding raw, Binding dictate) {
    Settings s = qorv::default_settings();
    s.modes = {{.id = "first", .binding = kCtrlSpace},
               {.id = "raw", .binding = raw},
               {.id = "raw", .binding = kCtrlSpace}};
    s.dictate_key = dictate;
    return s;
}

TEST(StartupSettings, RawModeTakesAChangedDictationKey) {
    struct Row {
        const char* name;
        Binding raw, dictate, want;
    };
    const Row rows[] = {
        {"raw on Ctrl+Space, key changed", kCtrlSpace, kCtrlShiftD, kCtrlShiftD},
        {"raw on another combination", kCtrlAltSpace, kCtrlShiftD, kCtrlAltSpace},
        {"both on Ctrl+Space", kCtrlSpace, kCtrlSpace, kCtrlSpace},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Settings s = with_raw(row.raw, row.dictate);
        // With no built-in providers passed in, the provider step has nothing to append.
        qorv::fix_loaded_settings(s, {});
        EXPECT_EQ(s.modes[1].binding, row.want);
        EXPECT_EQ(s.modes[0].binding, kCtrlSpace);  // only the first "raw" mode is looked at
        EXPECT_EQ(s.modes[2].binding, kCtrlSpace);
    }
}

std::vector<std::string> ids(const std::vector<Provider>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.id);
    return out;
}

TEST(StartupSettings, MissingBuiltinProvidersAppendedThenOrdered) {
    std::vector<Provider> builtin = {{.id = "builtin", .local = true},
                                     {.id = "local", .local = true},
                                     {.id = "gemini"},
                                     {.id = "claude"}};
    struct Row {
        const char* name;
        std::vector<Provider> loaded;
        std::vector<std::string> want;
    };
    // In the second row "builtin", "local" and "gemini" are missing and go on the end in built-in
    // order, giving mine, lan, claude, builtin, local, gemini. Ordering then puts "builtin" first,
    // the local ones next (lan, local) and the rest last (mine, claude, gemini), each group
    // keeping its order. The third row shows that "builtin" is placed by its id, not its local
    // flag.
    const Row rows[] = {
        {"two missing",
         {{.id = "gemini"}, {.id = "claude"}},
         {"builtin", "local", "gemini", "claude"}},
        {"own providers keep their order",
         {{.id = "mine"}, {.id = "lan", .local = true}, {.id = "claude"}},
         {"builtin", "lan", "local", "mine", "claude", "gemini"}},
        {"builtin with the flag off still first",
         {{.id = "x"}, {.id = "builtin", .local = false}},
         {"builtin", "local", "x", "gemini", "claude"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Settings s = qorv::default_settings();
        s.providers = row.loaded;
        qorv::fix_loaded_settings(s, builtin);
        EXPECT_EQ(ids(s.providers), row.want);
    }
}

TEST(StartupSettings, KnownModelsFromTheCatalogOnlyWhenEmpty) {
    Settings s = qorv::default_settings();
    s.known_models.clear();
    auto catalog = qorv::builtin_catalog();
    qorv::fill_known_models(s, catalog);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the catalog's
    // size.
    ASSERT_EQ(s.known_models.size(), catalog.size());
    for (size_t i = 0; i < catalog.size(); ++i) EXPECT_EQ(s.known_models[i], catalog[i].id);
    // One entry is enough to keep the list as it is: no catalog ids are merged in.
    s.known_models = {"seen"};
    qorv::fill_known_models(s, catalog);
    EXPECT_EQ(s.known_models, std::vector<std::string>{"seen"});
}

}  // namespace
