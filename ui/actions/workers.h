#pragma once
// The short-lived worker threads behind the UI actions. Each gets copies of what it needs, a
// reference to the shared state and a weak window handle; it touches no UI object itself and
// reports only through posted closures. Answers that can arrive late are applied only while
// their key (the edited provider, the playing entry) still holds.
#include <QVariant>
#include <ctime>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "bridge/bridge.h"
#include "llm/llm.h"
#include "catalog/catalog_feed.h"
#include "catalog/model_download.h"
#include "reader/reader.h"
#include "update/updater.h"
#include "bridge/window_ops.h"

namespace qorv_ui {

using State = std::shared_ptr<qorv::AppState>;

// Posts `apply` for the window, run only while its property `key_name` still equals `key`.
void post_if_key(const WeakWindow& window, const char* key_name, QVariant key,
                 std::function<void(QQuickWindow&)> apply);

// "1 model", "3 modele", "12 modeli".
std::string polish_model_count(std::size_t n);

// Main-window properties the workers write.
inline constexpr const char* kEditedProvider = "editor_provider";
inline constexpr const char* kProviderModels = "provider_models";
inline constexpr const char* kProviderModelsStatus = "provider_models_status";
inline constexpr const char* kPlayingEntry = "playing_recording";

// The model list of the provider at `index` of the settings, shown while it is still edited.
void fetch_provider_models_thread(qorv::Provider provider, int index, State state,
                                  WeakWindow main, qorv::KeyLookup keys);

// Plays the history recording `file`, the playback numbered `play` by the history rows; its end
// clears the playing mark unless a later playback or a stop has taken it.
void play_recording_thread(std::filesystem::path file, std::uint64_t play, State state,
                           WeakWindow main);
// The end of playback `play` on the UI thread.
void recording_playback_done(const WeakWindow& main, std::uint64_t play);

// Reads `text` aloud with the pill showing it; a voice found damaged is then said on the main
// window's cards and voice tiles.
void speak_text_thread(std::string text, State state, WeakWindow pill, WeakWindow main);
qorv::ReaderUi reader_ui(const WeakWindow& pill);

// The provider test: its status entry (and a default model written into the settings when it
// had none), then `refresh_modes_page` shows it.
void test_provider_thread(qorv::Provider provider, State state, WeakWindow main,
                          qorv::KeyLookup keys, const SettingsSaver& save,
                          std::function<void(const WeakWindow&, const State&)> refresh_modes_page);

// The catalog check: the built-in list offline, else the fetched one; the lists are rebuilt and
// the check line says when, or why the built-in list stands in for the feed. `fetch` is the
// feed download (replaceable by tests).
void refresh_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan);
// The fetch at start-up: the same, but a feed that was taken leaves the check line empty.
void startup_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan);
inline constexpr const char* kCatalogCheckText = "catalog_status";
std::string catalog_checked_text(bool offline, const std::tm& local);

// Self-update: the check (quiet: a failure or "up to date" changes nothing on screen unless a
// user check is showing), the install of the pending find, and their results on the UI thread.
// With the offline switch on nothing is sent: a user check shows kUpdateCheckOffline, an install
// keeps its button and shows kUpdateInstallOffline, the GPU pack shows kGpuPackOffline.
void spawn_update_check(const WeakWindow& main, bool quiet);
void on_install_update(const WeakWindow& main, const std::filesystem::path& data_dir);
// UI thread, public for tests.
void apply_update_check_result(const WeakWindow& main, const qorv::Result<qorv::Latest>& result,
                               bool quiet);
void apply_update_install_result(const WeakWindow& main, const qorv::Status& result);
// At start: a release that did not start on this computer (remembered in the data folder) shows
// as a failed update with its reason; no check offers it again. A start `handed_over` from that
// version (the old one taken back) says it on the start page too.
void show_restart_failure(const WeakWindow& main, const std::filesystem::path& data_dir,
                          bool handed_over);
bool has_pending_update();
float update_fraction(float done, float total);

inline constexpr const char* kUpdateCheckOffline = "Tryb offline: sprawdzanie aktualizacji wyłączone.";
inline constexpr const char* kUpdateInstallOffline = "Tryb offline: pobieranie aktualizacji wyłączone.";
inline constexpr const char* kGpuPackOffline = "Tryb offline: pobieranie wyłączone.";

// The GPU pack: a start, or a stop while it runs.
// A finished pack switches GPU recognition on and saves the settings with `save`.
void on_install_gpu_pack(const WeakWindow& main, const State& state,
                         const SettingsSaver& save = {});
std::string gpu_percent_text(const std::string& text, float fraction);

// The download of one catalog item, with the lists refreshed at its end.
struct DownloadRefreshers {
    std::function<void(const WeakWindow&, const State&)> scan_installed_models;
    std::function<void(const WeakWindow&, const State&)> spawn_asr_load;
    std::function<void(const WeakWindow&, const State&)> refresh_model_choices;
    std::function<void(const WeakWindow&, const State&)> refresh_modes_page;
    std::function<void(const WeakWindow&, const State&, const qorv::Item&)> self_test;
};
qorv::DownloadStart start_model_download(const WeakWindow& main, const State& state,
                                         const std::string& id, const DownloadRefreshers& r);
void cancel_model_download(const State& state, const std::string& id);

}  // namespace qorv_ui
