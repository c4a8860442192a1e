/*
 * Does the slow work behind the pages: provider model lists, playback and reading aloud, the
 * catalog, the self-update, the GPU pack and model downloads. The blocking functions are meant for
 * a worker thread, and their results reach the windows through posts to the UI thread, where the
 * window handle is upgraded again and a closed window drops the result. Data shared between
 * threads sits in State behind one lock per part, held briefly, while the pending and failed
 * update are touched on the UI thread alone. For the GPU pack the status entry marks a running job
 * and a set of ids carries the requests to stop.
 */
#include "actions/workers.h"

#include <QCoreApplication>
#include <optional>
#include <thread>

#include "actions/catalog_actions.h"
#include "actions/page_actions.h"
#include "bridge/list_models.h"
#include "update/gpu_pack.h"
#include "plural.h"
#include "net/http.h"
#include "log.h"
#include "app/native_libs.h"
#include "desktop/pill_control.h"
#include "platform/known_folders.h"
#include "app/restart.h"
#include "base/threads.h"
#include "update/updater.h"
#include "catalog/catalog_feed.h"
#include "audio/wav.h"

namespace qorv_ui {

// Drops a result that is no longer wanted: the key is compared on the UI thread at the moment of
// applying. If a list was asked for index 2 and the page now shows 3, nothing is written. key_name
// is captured as a bare pointer, so it must be a constant that outlives the post.
void post_if_key(const WeakWindow& window, const char* key_name, QVariant key,
                 std::function<void(QQuickWindow&)> apply) {
    post_to_ui([window, key_name, key = std::move(key), apply = std::move(apply)] {
        QQuickWindow* w = window.upgrade();
        if (!w || w->property(key_name) != key) return;
        apply(*w);
    });
}

// Polish needs three noun forms, as in 1 model, 3 modele, 5 modeli.
std::string polish_model_count(std::size_t n) {
    return qorv::polish_count(n, "model", "modele", "modeli");
}

namespace {

QVariantList to_list(const std::vector<std::string>& items) {
    QVariantList list;
    for (const auto& s : items) list << QString::fromStdString(s);
    return list;
}

}  // namespace

// Blocks on the provider, so it belongs on a worker. The status text has three cases: a count, a
// hint to start a local server, or the error with the advice to type the name by hand. Only the
// last is logged, because a local server that is not running is an ordinary state.
void fetch_provider_models_thread(qorv::Provider provider, int index, State state,
                                  WeakWindow main, qorv::KeyLookup keys) {
    auto models = qorv::list_provider_models(state->models_folder, provider, keys);
    std::string text;
    std::vector<std::string> list;
    if (models) {
        list = *models;
        std::string count = polish_model_count(list.size());
        // Stored whichever provider is being edited by now, unlike the post below, since this
        // status belongs to the provider and not to the open editor. A failure leaves the earlier
        // status alone.
        state->provider_status.lock()->insert_or_assign(
            provider.id, qorv::ProviderStatus{.message = "Działa · " + count, .state = 1,
                                              .models = list});
        text = count + " na liście " + provider.name;
    } else if (provider.local) {
        text = "Ollama ani LM Studio nie działa teraz na tym komputerze. Uruchom jedno z nich "
               "albo wybierz innego dostawcę.";
    } else {
        qlog::warn("qorv_voice", "model list of {}: {}", provider.id, models.error().chain());
        text = "Nie pobrałem listy: " + models.error().message() +
               ". Możesz wpisać nazwę modelu ręcznie.";
    }
    // After a failure the list is empty, so the models shown before are cleared and do not pass
    // for the result of this attempt.
    post_if_key(main, kEditedProvider, index, [list, text](QQuickWindow& w) {
        w.setProperty(kProviderModels, to_list(list));
        w.setProperty(kProviderModelsStatus, QString::fromStdString(text));
    });
}

// The play number tells one playback from the next: the row is unmarked only when end_playing
// accepts it, so the late end of an earlier recording does not clear the mark of a newer one.
void recording_playback_done(const WeakWindow& main, std::uint64_t play) {
    QQuickWindow* w = main.upgrade();
    if (w && history_model(w)->end_playing(play)) w->setProperty(kPlayingEntry, -1);
}

// Keeps its worker occupied for the whole playback, as the end is found by polling.
void play_recording_thread(std::filesystem::path file, std::uint64_t play, State state,
                           WeakWindow main) {
    auto loaded = qorv::load_wav(file);
    if (auto* err = std::get_if<qorv::WavError>(&loaded)) {
        qlog::error("qorv_voice", "wav: {}", err->message);
    } else {
        auto& data = std::get<qorv::WavData>(loaded);
        if (auto played = qorv::play_samples(state->reader_state, data.samples, data.sample_rate);
            !played)
            qlog::error("qorv_voice", "play: {}", played.error().chain());
        // The first look comes after 150 ms and later ones every 100 ms, so the row loses its mark
        // at most about 100 ms after the sound ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        while (qorv::is_playing(state->reader_state))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Reached after a load or play error too; otherwise the row would stay marked as playing.
    post_to_ui([main, play] { recording_playback_done(main, play); });
}

// Each callback holds its own copy of the window handle, so the returned object may outlive the
// caller's reference.
qorv::ReaderUi reader_ui(const WeakWindow& pill) {
    qorv::ReaderUi ui;
    ui.post_pill_state = [pill](int s, const std::string& text, const std::string& action,
                                const std::string& model) {
        // The order changes here: the reader passes the action before the model, post_pill_state
        // takes the model first. Both are strings, so the compiler would not notice a swap.
        post_pill_state(pill, s, text, model, action);
    };
    ui.set_pill_volume = [pill](float v) { post_pill_volume(pill, v); };
    ui.hide_pill_if_reading = [pill] { post_to_ui([pill] { hide_pill_after_reading(pill); }); };
    return ui;
}

// Stops what is being read before starting the new text. The reader settings are handed over as a
// function that takes the lock on each call, so the reader gets the values of that moment and no
// lock is held while it speaks.
void speak_text_thread(std::string text, State state, WeakWindow pill, WeakWindow main) {
    qorv::stop_reading(state->reader_state);
    qorv::ReaderUi ui = reader_ui(pill);
    ui.voice_damaged = [main, state] {
        scan_installed_models(main, state);
        refresh_model_choices(main, state);
    };
    qorv::tts_speak(
        state->reader_state, [state] { return state->settings.lock()->reader; }, ui,
        std::move(text));
}

// Sets a status of 0 for a local server that does not answer, 2 for any other failure and 1 for
// success. The status is stored before the modes page is refreshed, so the refresh already finds
// it.
void test_provider_thread(qorv::Provider provider, State state, WeakWindow main,
                          qorv::KeyLookup keys, const SettingsSaver& save,
                          std::function<void(const WeakWindow&, const State&)> refresh_modes_page) {
    auto models = qorv::list_provider_models(state->models_folder, provider, keys);
    qorv::ProviderStatus status;
    if (!models && provider.local) {
        status.state = 0;
        status.message = "Ollama ani LM Studio nie działa teraz na tym komputerze. To normalne, "
                         "jeśli ich nie używasz.";
    } else if (!models) {
        qlog::warn("qorv_voice", "test of {}: {}", provider.id, models.error().chain());
        status.state = 2;
        status.message = models.error().message();
    } else {
        auto pick = qorv::pick_default_model(provider.id, *models);
        // A model is filled in only for a provider that came without one, so the user's choice is
        // kept. provider is a copy, hence the search by id for the entry in the live settings.
        if (provider.model.empty() && pick) {
            auto settings = state->settings.lock();
            for (auto& p : settings->providers)
                if (p.id == provider.id) {
                    p.model = *pick;
                    break;
                }
            // Saved while the settings lock is held, so the saver must not take that lock again.
            // The result is dropped on purpose: a failed save does not make the provider test
            // fail.
            if (save) (void)save(*settings);
        }
        status.state = 1;
        status.message = "Działa · " + polish_model_count(models->size());
        if (pick) status.message += " · polecany na start: " + *pick + " (tani i szybki)";
        status.models = *models;
    }
    state->provider_status.lock()->insert_or_assign(provider.id, std::move(status));
    if (refresh_modes_page) refresh_modes_page(main, state);
}

// Offline wins over the time, as nothing was checked. Five characters and the terminator fit the
// buffer: 9:05 gives "sprawdzono 09:05".
std::string catalog_checked_text(bool offline, const std::tm& local) {
    if (offline) return "tryb offline · lista wbudowana";
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &local);
    return std::string("sprawdzono ") + buf;
}

// Replaces the catalog, rescans, then writes the status text, in that order, so the text appears
// only once the lists are rebuilt. The offline setting is read once at the start and decides both
// the source and the text, even if the switch is flipped during the fetch.
void refresh_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan) {
    bool offline = state->settings.lock()->offline;
    qorv::CatalogFetch got =
        offline || !fetch ? qorv::CatalogFetch(qorv::builtin_catalog()) : fetch();
    *state->catalog.lock() = std::move(got.items);
    // The catalog lock lasted only for the assignment above, so the rescan can take it without a
    // deadlock.
    if (rescan) rescan(main, state);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct; plain localtime shares one buffer between
    // threads.
    localtime_r(&now, &local);
    const std::string text = got.problem.empty() ? catalog_checked_text(offline, local)
                                                 : qorv::fallback_status_text(got.problem);
    post_property(main, kCatalogCheckText, QString::fromStdString(text));
}

// Unlike the user's refresh it leaves the status text alone when all went well and writes it only
// if the fetch reports a problem.
void startup_catalog_thread(State state, WeakWindow main, std::function<qorv::CatalogFetch()> fetch,
                            std::function<void(const WeakWindow&, const State&)> rescan) {
    qorv::CatalogFetch got = fetch ? fetch() : qorv::CatalogFetch(qorv::builtin_catalog());
    *state->catalog.lock() = std::move(got.items);
    if (rescan) rescan(main, state);
    if (!got.problem.empty())
        post_property(main, kCatalogCheckText,
                      QString::fromStdString(qorv::fallback_status_text(got.problem)));
}

// Self-update ---------------------------------------------------------------------------------

namespace {

// The values of the window's update_state property, equal to the numbers of UpdateActions::State;
// a change must be made in both.
constexpr int kUpdateChecking = 1, kUpdateCurrent = 2, kUpdateNewer = 3, kUpdateInstalling = 4,
              kUpdateFailed = 5, kUpdateRestarting = 6;

// The newest find of this run; the UI thread's alone.
std::optional<qorv::Latest>& pending_update() {
    static std::optional<qorv::Latest> slot;
    return slot;
}

// The release that did not start on this computer, read at start; the UI thread's alone.
std::optional<qorv::FailedUpdate>& failed_update_slot() {
    static std::optional<qorv::FailedUpdate> slot;
    return slot;
}

// While an install or the restart shows, neither a new check nor a late check result may overwrite
// it.
bool busy(int update_state) {
    return update_state == kUpdateInstalling || update_state == kUpdateRestarting;
}

void set_update(QQuickWindow& w, int state, const std::string& text) {
    w.setProperty("update_state", state);
    w.setProperty("update_message", QString::fromStdString(text));
}

}  // namespace

bool has_pending_update() { return pending_update().has_value(); }

// Written as a negated comparison so that a total of zero, a negative one and NaN all give 0.
// Otherwise 30 of 120 gives 0.25, and 130 of 120 is held at 1.
float update_fraction(float done, float total) {
    if (!(total > 0)) return 0.0f;
    return std::clamp(done / total, 0.0f, 1.0f);
}

// Ends in one of four ways: a failed check, no newer version, a newer one that already failed to
// start here, or an offer. Only the offer changes the pending update.
void apply_update_check_result(const WeakWindow& main, const qorv::Result<qorv::Latest>& result,
                               bool quiet) {
    QQuickWindow* w = main.upgrade();
    if (!w) return;
    // Read when the result arrives, not when the check began, because an install may have started
    // meanwhile.
    int now = w->property("update_state").toInt();
    if (busy(now)) return;
    if (!result) {
        qlog::warn("qorv_voice", "update check: {}", result.error().chain());
        if (!quiet)
            set_update(*w, kUpdateFailed,
                       "Nie udało się sprawdzić aktualizacji. Sprawdź internet i spróbuj później.");
        return;
    }
    const qorv::Latest& latest = *result;
    if (!qorv::version_is_newer(latest.version)) {
        // A quiet result also ends the "checking" display of a user check; on any other display it
        // changes nothing.
        if (!quiet || now == kUpdateChecking) set_update(*w, kUpdateCurrent, "Masz najnowszą wersję.");
        return;
    }
    // Offered again it would fail again: its reason stays until another release comes.
    if (const auto& failed = failed_update_slot();
        failed && qorv::same_version(latest.version, failed->version)) {
        qlog::info("qorv_voice", "update check: {} did not start on this computer; not offered",
                   latest.version);
        if (!quiet || now == kUpdateChecking)
            set_update(*w, kUpdateFailed, qorv::failed_update_text(*failed));
        return;
    }
    w->setProperty("update_version", QString::fromStdString(latest.version));
    set_update(*w, kUpdateNewer, qorv::update_notes_text(latest.notes));
    // on_install_update installs from this slot, not from the version shown in the window, so the
    // two are set together.
    pending_update() = latest;
}

// Runs the check on a worker and applies its result on the UI thread. A quiet check shows no sign
// of having started.
void spawn_update_check(const WeakWindow& main, bool quiet) {
    QQuickWindow* w = main.upgrade();
    if (w && busy(w->property("update_state").toInt())) return;
    // The offline switch stops the check before any thread; only the user's own check says so.
    if (qorv::http::offline()) {
        if (w && !quiet) set_update(*w, kUpdateFailed, kUpdateCheckOffline);
        return;
    }
    if (w && !quiet) set_update(*w, kUpdateChecking, "");
    qorv::spawn_worker([main, quiet] {
        auto result = qorv::check_update();
        post_to_ui([main, quiet, result = std::move(result)] {
            apply_update_check_result(main, result, quiet);
        });
    });
}

// Success leads to the restart, failure back to the offer; the pending update is kept in both
// cases, so the install can be tried again.
void apply_update_install_result(const WeakWindow& main, const qorv::Status& result) {
    QQuickWindow* w = main.upgrade();
    if (!w) return;
    if (!result) {
        qlog::error("qorv_voice", "update: {}", result.error().chain());
        // The timer set below changes update_state alone, 50 ms later, which is why this message
        // stays visible under the button.
        set_update(*w, kUpdateFailed, "Aktualizacja nie wyszła: " + result.error().message());
        // The install button comes back, with the failure beneath it.
        single_shot(std::chrono::milliseconds(50),
                    [main] { main.set_property("update_state", kUpdateNewer); });
        return;
    }
    set_update(*w, kUpdateRestarting, "Gotowe, uruchamiam nową wersję…");
    // The version is written before the flag, so whoever sees the flag set finds the version in
    // place. Without a pending update it is empty.
    qorv::restart_version = pending_update() ? pending_update()->version : std::string();
    qorv::restart_after_update.store(true);
    // The quit waits 600 ms, and the UI may have closed by then, so that is asked when the timer
    // fires.
    single_shot(std::chrono::milliseconds(600), [] {
        if (ui_context_open()) QCoreApplication::quit();
    });
}

void show_restart_failure(const WeakWindow& main, const std::filesystem::path& data_dir,
                          bool handed_over) {
    // Filled even if the window is gone, and emptied if no failure is remembered: the check
    // results consult this slot to avoid offering the same release again.
    failed_update_slot() = qorv::failed_update(data_dir);
    QQuickWindow* w = main.upgrade();
    if (!failed_update_slot() || !w) return;
    const std::string text = qorv::failed_update_text(*failed_update_slot());
    set_update(*w, kUpdateFailed, text);
    // Taken back from a version that did not come up: the window it comes back with says so.
    if (handed_over) w->setProperty("update_failure_notice", QString::fromStdString(text));
}

void on_install_update(const WeakWindow& main, const std::filesystem::path& data_dir) {
    if (!pending_update()) return;
    // A copy for the worker, because the slot itself may be touched on the UI thread only.
    qorv::Latest latest = *pending_update();
    QQuickWindow* w = main.upgrade();
    if (!w) return;
    if (qorv::http::offline()) {  // the pending update and its button stay for later
        w->setProperty("update_message", QString::fromUtf8(kUpdateInstallOffline));
        return;
    }
    set_update(*w, kUpdateInstalling, "Pobieram wersję " + latest.version + "…");
    w->setProperty("update_progress", 0.0);
    qorv::spawn_worker([main, latest = std::move(latest), data_dir] {
        qorv::Status done = qorv::ok_status();
        if (auto program = platform::program_path()) {
            // The worker gets progress as done and total and posts it as a fraction; the window
            // handle is looked up again for each post.
            done = qorv::install_update(latest, data_dir, *program, [main](float d, float t) {
                post_property(main, "update_progress", double(update_fraction(d, t)));
            });
        } else {
            // An unknown program path takes the same way as a failed install, so the window leaves
            // the installing state either way.
            done = qorv::Error("nie wiem, gdzie leży uruchomiony program");
        }
        post_to_ui([main, done = std::move(done)] { apply_update_install_result(main, done); });
    });
}

// GPU pack ------------------------------------------------------------------------------------

std::string gpu_percent_text(const std::string& text, float fraction) {
    long pct = std::lround(double(std::clamp(fraction, 0.0f, 1.0f)) * 100.0);
    return text + " (" + std::to_string(pct) + "%)";
}

namespace {

constexpr const char* kGpuId = "gpu";

// Text and busy flag go in one post, so the page never shows the final text with the button still
// busy.
void post_gpu_text(const WeakWindow& main, std::string text, bool installing) {
    post_to_ui([main, text = std::move(text), installing] {
        QQuickWindow* w = main.upgrade();
        if (!w) return;
        w->setProperty("gpu_status_text", QString::fromStdString(text));
        w->setProperty("gpu_pack_busy", installing);
    });
}

}  // namespace

// One button starts and stops: an existing "gpu" entry means a run is under way and the click only
// asks it to stop. The status lock is taken before the one for cancelled downloads, the same order
// as at the end of the run; reversing it in one place could deadlock.
void on_install_gpu_pack(const WeakWindow& main, const State& state, const SettingsSaver& save) {
    {
        auto status = state->catalog_status.lock();
        if (status->count(kGpuId)) {
            state->cancelled_downloads.lock()->insert(kGpuId);
            return;
        }
    }
    // A running pack can still be stopped offline; a new one does not start. Only this thread
    // adds the entry, so it cannot appear between the two looks.
    if (state->settings.lock()->offline) {
        main.set_property("gpu_status_text", QString::fromUtf8(kGpuPackOffline));
        return;
    }
    // Entered before the worker starts, so a second click already finds the run and stops it
    // instead of starting another.
    state->catalog_status.lock()->insert_or_assign(kGpuId, qorv::CatalogStatus{});
    main.set_property("gpu_pack_busy", true);
    qorv::spawn_worker([main, state, save] {
        auto cancelled = [state] { return state->cancelled_downloads.lock()->count(kGpuId) > 0; };
        qorv::Status done = qorv::install_gpu_pack(
            state->base_folder, state->models_folder,
            [main](const std::string& text, float f) {
                post_gpu_text(main, gpu_percent_text(text, f), true);
            },
            cancelled);
        if (done) {
            // The setting is turned on only after a successful install and saved under the lock; a
            // failed or stopped run leaves it as it was.
            auto settings = state->settings.lock();
            settings->gpu_asr = true;
            if (save) (void)save(*settings);
        }
        // The run ends under the status lock, the lock a click's look holds while it asks for a
        // stop: a stop asked while the run still shows is taken out with it, so it can never
        // stop the next run.
        bool was_cancelled = false;
        {
            auto status = state->catalog_status.lock();
            status->erase(kGpuId);
            was_cancelled = state->cancelled_downloads.lock()->erase(kGpuId) > 0;
        }
        // A stop the user asked for is no error and is not logged as one.
        if (!done && !was_cancelled)
            qlog::error("qorv_voice", "gpu pack: {}", done.error().chain());
        // Read again instead of assuming the result, so after a failure the switch shows the
        // setting as it really is.
        bool gpu_asr = state->settings.lock()->gpu_asr;
        bool ready = qorv::cuda_runtime_ready(state->base_folder);
        post_to_ui([main, gpu_asr, ready] {
            QQuickWindow* w = main.upgrade();
            if (!w) return;
            w->setProperty("gpu_asr", gpu_asr);
            w->setProperty("cuda_ready", ready);
        });
        // Posted last, since it also clears the busy flag: the switch and the readiness are sent
        // ahead of it.
        post_gpu_text(main, qorv::gpu_pack_outcome_text(done, was_cancelled), false);
    });
}

// Catalog downloads ---------------------------------------------------------------------------

qorv::DownloadStart start_model_download(const WeakWindow& main, const State& state,
                                         const std::string& id, const DownloadRefreshers& r) {
    // Binds a refresher to this window and state so it fits a hook without arguments. Everything
    // is copied, because the download outlives this call and the caller's r; an empty refresher
    // becomes a hook that does nothing.
    auto with = [main, state](const std::function<void(const WeakWindow&, const State&)>& f) {
        return std::function<void()>([f, main, state] {
            if (f) f(main, state);
        });
    };
    qorv::ModelDownloadHooks hooks;
    hooks.rescan = with(r.scan_installed_models);
    hooks.reload_asr = with(r.spawn_asr_load);
    hooks.rebuild_modes = with(r.refresh_modes_page);
    hooks.refresh_voices = with(r.refresh_model_choices);
    hooks.self_test = [main, state, f = r.self_test](const qorv::Item& item) {
        if (f) f(main, state, item);
    };
    return qorv::spawn_model_download(state, id, std::move(hooks));
}

// Only records the request and returns at once. The ids share one set with the GPU pack's "gpu",
// and asking twice leaves a single entry.
void cancel_model_download(const State& state, const std::string& id) {
    state->cancelled_downloads.lock()->insert(id);
}

}  // namespace qorv_ui
