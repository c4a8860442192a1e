#pragma once
// The catalog page, the speech models of the models page, the welcome screen and the reader's
// voice list: the rebuilds that post their rows to main_window, and the handlers behind the
// model cards. Handlers run on the UI thread; the rebuilds may run on any thread.
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge/bridge.h"
#include "catalog/catalog_rows.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"
#include "actions/model_downloads.h"

namespace qorv_ui {

struct CatalogContext {
    WeakWindow main;
    State state;
    SettingsSaver save;
    StartupSteps steps;            // spawn_asr_load, refresh_modes_page, stop_reading
    DownloadRefreshers downloads;  // what a download calls when it ends
};

// Rebuilds the catalog rows, the installed speech and text models, the new count and the
// welcome screen's rows and pickers, and posts them to the main window. Any thread; scans from
// several threads land in the order they read the state (see CatalogScan).
void scan_installed_models(const WeakWindow& main, const State& state);

// One scan's lists with its number, taken before the scan's first read of the state. A window
// applies a scan only when it is newer than the last one applied there, so two scans posted out
// of order (a download's last progress step and its end) leave the newer rows.
struct CatalogScan {
    std::uint64_t number = 0;
    qorv::CatalogLists lists;
};
CatalogScan build_catalog_scan(qorv::AppState& state);
// UI thread: false when a newer scan was applied already (then nothing changes).
bool apply_catalog_scan(QQuickWindow& main, const CatalogScan& scan);
// Rebuilds the reader page's voice rows and the selected row.
void refresh_model_choices(const WeakWindow& main, const State& state);

// UI thread: installs one scan's lists. A list whose rows are the same items in the same order
// is changed row by row, so the views keep their delegates (a click during a download is
// never lost); other lists are replaced.
void apply_catalog_lists(QQuickWindow& main, const qorv::CatalogLists& lists);
void apply_voice_choices(QQuickWindow& main, const qorv::VoiceChoices& voices);

QVariantMap model_row_map(const qorv::ModelRow& row);
extern const QStringList kModelRowRoles;

// The speech-model test of one item, shown on its card; refused while the card already shows a
// running download or test.
void spawn_model_self_test(const WeakWindow& main, const State& state, const std::string& id);

// Loads the speech model that the settings name on a worker and shows how it goes in
// `asr_status_text` and `asr_ready`. `check_program` proves a model never loaded before in a
// child process; empty: no child check.
void spawn_speech_model_load(const WeakWindow& main, const State& state,
                             const std::filesystem::path& check_program);

// A voice just chosen is tried on a worker (voice_check.h): a damaged one gives the choice back
// to `previous`, the voice the reader had, and the lists say why.
void try_chosen_voice(const WeakWindow& main, const State& state, const std::string& id,
                      const std::string& previous, const SettingsSaver& save);

void on_use_model(const CatalogContext& c, const std::string& id);
void on_test_asr_model(const CatalogContext& c, const std::string& id);
void on_delete_model(const CatalogContext& c, const std::string& id);
void on_play_sample(const CatalogContext& c, const std::string& id);
// row 0 the speech model, else the voice; index among the catalog items of that kind.
void on_welcome_pick(const CatalogContext& c, int row, int index);
void on_welcome_download(const CatalogContext& c);

// The catalog tab watch, one look after each change of the tab or the page: a changed tab
// rescans; leaving the catalog page makes every current item known, so only the catalog's own
// new marks stay.
struct CatalogWatch {
    int category = -1;
    int page = -1;
};
void catalog_watch_tick(const CatalogContext& c, CatalogWatch& seen);
inline constexpr int kCatalogPage = 7;

inline constexpr const char* kSamplePlaying = "sample_playing_id";

}  // namespace qorv_ui
