#pragma once
// The settings at start: settings.json read and fixed up, or the defaults (with the sibling
// narrator's reader block) written at once; then the catalog's ids as the known models.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "catalog.h"
#include "error.h"
#include "settings.h"

namespace qorv {

// Readers and the writer of the settings file; supplied by the settings module.
struct SettingsIo {
    std::function<std::optional<Settings>(const std::filesystem::path&)> read_settings;
    std::function<std::optional<ReaderSettings>(const std::filesystem::path&)> read_reader;
    std::function<Status(const std::filesystem::path&, const Settings&)> save_settings;
};

// The two fix-ups of a file that was read: the raw mode takes a changed dictation key, and
// missing built-in providers are appended, then the list is ordered builtin, local, others.
void fix_loaded_settings(Settings& s, const std::vector<Provider>& builtin);

// An empty known-models list takes the catalog's ids, in catalog order.
void fill_known_models(Settings& s, const std::vector<Item>& catalog);

// The sibling narrator's settings file, below the roaming folder (the current folder when that
// is unknown).
std::filesystem::path sibling_settings_file(const std::optional<std::filesystem::path>& roaming);

// Never fails: a missing or unusable file gives the defaults, which are saved (a failed save is
// ignored). A file that was read is not written here.
Settings load_startup_settings(const std::filesystem::path& data_dir,
                               const std::optional<std::filesystem::path>& roaming,
                               const SettingsIo& io);

}  // namespace qorv
