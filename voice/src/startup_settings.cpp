/*
 * Gives the program its settings at start. A file that can be read is repaired in memory and
 * returned; otherwise defaults are built, given the sibling's reader block if there is one, and
 * saved. File access comes in as callbacks, and an unset one is skipped.
 */
#include "startup_settings.h"

#include <algorithm>

#include "data_dir.h"

namespace qorv {
namespace {

const Binding kCtrlSpace{.ctrl = true, .key = 32};

int provider_group(const Provider& p) {
    if (p.id == "builtin") return 0;
    return p.local ? 1 : 2;
}

}  // namespace

void fix_loaded_settings(Settings& s, const std::vector<Provider>& builtin) {
    auto raw =
        std::find_if(s.modes.begin(), s.modes.end(), [](const Mode& m) { return m.id == "raw"; });
    // Only a raw binding still on Ctrl+Space follows the dictation key; any other stays as it is.
    if (raw != s.modes.end() && raw->binding == kCtrlSpace && s.dictate_key != kCtrlSpace)
        raw->binding = s.dictate_key;

    for (const auto& b : builtin) {
        bool present = std::any_of(s.providers.begin(), s.providers.end(),
                                   [&](const Provider& p) { return p.id == b.id; });
        if (!present) s.providers.push_back(b);
    }
    // Stable, so providers keep their order within a group: remote a, local b, local c, builtin
    // becomes builtin, b, c, a.
    if (s.providers.size() >= 2)
        std::stable_sort(s.providers.begin(), s.providers.end(),
                         [](const Provider& a, const Provider& b) {
                             return provider_group(a) < provider_group(b);
                         });
}

void fill_known_models(Settings& s, const std::vector<Item>& catalog) {
    // A list that has entries stays untouched, so ids new in the catalog are not added to it.
    if (!s.known_models.empty()) return;
    for (const auto& item : catalog) s.known_models.push_back(item.id);
}

std::filesystem::path sibling_settings_file(const std::optional<std::filesystem::path>& roaming) {
    std::filesystem::path rel = std::filesystem::path("pl.qorv.varnel") / "settings.json";
    return roaming ? *roaming / rel : rel;
}

Settings load_startup_settings(const std::filesystem::path& data_dir,
                               const std::optional<std::filesystem::path>& roaming,
                               const SettingsIo& io) {
    std::filesystem::path file = settings_file(data_dir);
    if (io.read_settings) {
        if (auto s = io.read_settings(file)) {
            fix_loaded_settings(*s, builtin_providers());
            return *s;
        }
    }
    Settings s = default_settings();
    if (io.read_reader)
        if (auto reader = io.read_reader(sibling_settings_file(roaming))) s.reader = *reader;
    if (io.save_settings) (void)io.save_settings(file, s);
    return s;
}

}  // namespace qorv
