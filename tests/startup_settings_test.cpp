// The settings step of start-up: the two fix-ups of a file that was read, the defaults with the
// sibling's reader block when it was not, and the known models.
#include "startup_settings.h"

#include <gtest/gtest.h>

namespace {

using qorv::Binding;
using qorv::Provider;
using qorv::Settings;

const Binding kCtrlSpace{.ctrl = true, .key = 32};
const Binding kCtrlShiftD{.ctrl = true, .shift = true, .key = 'D'};
const Binding kCtrlAltSpace{.ctrl = true, .alt = true, .key = 32};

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

TEST(StartupSettings, FileReadOrDefaultsWithTheSiblingReaderSaved) {
    struct Row {
        const char* name;
        bool file_ok;
        bool sibling_ok;
        bool want_saved;
        float want_speed;
    };
    const Row rows[] = {
        {"file read", true, true, false, 1.25f},
        {"no file, no sibling", false, false, true, qorv::default_settings().reader.speed},
        {"no file, sibling reader", false, true, true, 1.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::filesystem::path> read_paths;
        std::optional<Settings> saved;
        qorv::SettingsIo io;
        io.read_settings = [&](const std::filesystem::path& p) -> std::optional<Settings> {
            read_paths.push_back(p);
            if (!row.file_ok) return std::nullopt;
            Settings s = qorv::default_settings();
            s.reader.speed = 1.25f;
            return s;
        };
        io.read_reader =
            [&](const std::filesystem::path& p) -> std::optional<qorv::ReaderSettings> {
            read_paths.push_back(p);
            if (!row.sibling_ok) return std::nullopt;
            auto r = qorv::default_reader_settings();
            r.speed = 1.5f;
            return r;
        };
        io.save_settings = [&](const std::filesystem::path& p, const Settings& s) -> qorv::Status {
            EXPECT_EQ(p, "/d/settings.json");
            saved = s;
            return qorv::Error("disk full");  // a failed save is ignored
        };
        Settings s = qorv::load_startup_settings("/d", std::filesystem::path("/roam"), io);
        EXPECT_EQ(s.reader.speed, row.want_speed);
        EXPECT_EQ(saved.has_value(), row.want_saved);
        if (saved) EXPECT_EQ(*saved, s);
        ASSERT_FALSE(read_paths.empty());
        EXPECT_EQ(read_paths[0], "/d/settings.json");
        if (!row.file_ok) EXPECT_EQ(read_paths.at(1), "/roam/pl.qorv.varnel/settings.json");
    }
    EXPECT_EQ(qorv::sibling_settings_file(std::nullopt), "pl.qorv.varnel/settings.json");
}

TEST(StartupSettings, KnownModelsFromTheCatalogOnlyWhenEmpty) {
    Settings s = qorv::default_settings();
    s.known_models.clear();
    auto catalog = qorv::builtin_catalog();
    qorv::fill_known_models(s, catalog);
    ASSERT_EQ(s.known_models.size(), catalog.size());
    for (size_t i = 0; i < catalog.size(); ++i) EXPECT_EQ(s.known_models[i], catalog[i].id);
    s.known_models = {"seen"};
    qorv::fill_known_models(s, catalog);
    EXPECT_EQ(s.known_models, std::vector<std::string>{"seen"});
}

}  // namespace
