/*
 * Runs one catalog download from the request to the note left on its card. spawn_model_download
 * makes the checks and claims the id in catalog_status; a detached thread then runs
 * model_download_thread, which installs the item, rewrites that status entry as bytes arrive and
 * removes it at the end. A stop comes in through cancelled_downloads, which the download polls;
 * the outcome goes out as a note and through the hooks. Locks are held for one statement or a
 * short block, so none taken here is held while a hook runs.
 */
#include "catalog/model_download.h"

#include <cmath>
#include <thread>

#include "catalog/catalog_install.h"
#include "net/failure_text.h"
#include "reader/voice_check.h"
#include "log.h"
#include "unicode.h"

namespace qorv {

namespace {

// Formatted with a point first and swapped afterwards, so the result does not hang on the locale:
// 3.42 with one decimal gives "3,4".
std::string with_comma(double v, int decimals) {
    std::string s = fmt::format("{:.{}f}", v, decimals);
    for (auto& c : s)
        if (c == '.') c = ',';
    return s;
}

void set_note(AppState& s, const std::string& id, std::string note) {
    (*s.catalog_notes.lock())[id] = std::move(note);
}

void call(const std::function<void()>& f) {
    if (f) f();
}

// The bar: done / total, at most 1; full without a known total.
float progress_fraction(float done, float total) {
    // Written as a negation so that a NaN total also ends here and never reaches the division.
    if (!(total > 0)) return 1.0f;
    return std::min(done / total, 1.0f);
}

}  // namespace

std::string catalog_progress_text(float done, float total, std::optional<double> speed) {
    // Past the size the catalog gave (or with none), only what has arrived is known.
    const bool total_known = total > 0 && done <= total;
    std::string text =
        with_comma(done, 0) + (total_known ? " / " + with_comma(total, 0) : std::string()) + " MB";
    if (speed) text += " · " + with_comma(*speed, 1) + " MB/s";
    return text;
}

// The floor keeps a report right after the first bytes from dividing by zero or showing a wild
// figure: 2 MiB after 0.01 s gives 20, not 200.
double run_speed(float run_mib, double seconds) { return run_mib / std::max(seconds, 0.1); }

std::string download_failure_note(const Error& failure) {
    // Cut and stalled downloads are known by their exact message, so an error reworded on its way
    // here falls through to the general form.
    if (failure.message() == kConnectionCutText) return kConnectionCutNote;
    if (failure.message() == kStalledText) return kStalledNote;
    return "Nie udało się: " + std::string(unicode::prefix_code_points(failure.message(), 90));
}

// Notes are stored in their resumable form and fitted here when shown, so one stored note can
// change its wording once no partial file is left.
std::string shown_note(const std::string& note, bool resumable, bool active) {
    if (active && note == kVoiceInstalledNote) return {};
    if (resumable) return note;
    if (note == kPausedNote) return kPausedAfreshNote;
    if (note == kConnectionCutNote) return kConnectionCutAfreshNote;
    if (note == kStalledNote) return kStalledAfreshNote;
    return note;
}

DownloadStart spawn_model_download(const std::shared_ptr<AppState>& state, const std::string& id,
                                   ModelDownloadHooks hooks) {
    // Checked before the id is looked up, so offline even an unknown id gets this note and result.
    if (state->settings.lock()->offline) {
        set_note(*state, id, kOfflineDownloadNote);
        call(hooks.rescan);
        return DownloadStart::Offline;
    }
    std::optional<Item> item;
    {
        auto catalog = state->catalog.lock();
        for (const auto& i : *catalog)
            if (i.id == id) {
                // Copied out under the lock, so the worker never goes back to a catalog that may
                // change during a long download.
                item = i;
                break;
            }
    }
    if (!item) return DownloadStart::UnknownId;
    {
        // The entry doubles as the claim on the id. It is made before the thread exists, so a
        // second request finds it even if the worker has not run yet.
        auto status = state->catalog_status.lock();
        if (status->count(id)) return DownloadStart::AlreadyRunning;
        (*status)[id] = CatalogStatus{0.0f, "Łączę…"};
    }
    // A stop asked for while no download of this id ran (during its test, or as the last one
    // ended) is not meant for this one.
    state->cancelled_downloads.lock()->erase(id);
    // The worker owns its share of the state and its own item and hooks, so the caller's arguments
    // may go away at once; what the hooks refer to must outlive the download.
    std::thread([state, item = *item, hooks = std::move(hooks)] {
        model_download_thread(state, item, hooks);
    }).detach();
    return DownloadStart::Started;
}

void model_download_thread(const std::shared_ptr<AppState>& state, const Item& item,
                           const ModelDownloadHooks& hooks) {
    (*state->catalog_status.lock())[item.id] = CatalogStatus{0.0f, "Łączę…"};
    call(hooks.rescan);
    // This run: from its first bytes, over what it brought itself.
    auto started = std::chrono::steady_clock::now();
    float kept = 0.0f;
    auto show = [&](float done, float total, std::optional<double> speed) {
        (*state->catalog_status.lock())[item.id] = CatalogStatus{
            progress_fraction(done, total), catalog_progress_text(done, total, speed)};
        call(hooks.rescan);
    };
    // These callbacks refer to locals of this function and must not be called once
    // install_catalog_item has returned.
    DownloadHooks download;
    download.first_bytes = [&](float done, float total) {
        started = std::chrono::steady_clock::now();
        kept = done;
        show(done, total, std::nullopt);
    };
    download.progress = [&](float done, float total) {
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A run resumed at 200 that stands at 230 after 10 s shows a speed of 3.0, while the bar
        // still counts all 230.
        show(done, total, run_speed(done - kept, secs));
    };
    // Only looks and leaves the id in the set: the erase after the install needs it there to tell
    // a stop from a failure.
    download.cancelled = [&] { return state->cancelled_downloads.lock()->count(item.id) > 0; };

    auto unpacking = [&] {
        (*state->catalog_status.lock())[item.id] = CatalogStatus{1.0f, kUnpackingText, true};
        call(hooks.rescan);
    };
    auto result = install_catalog_item(state->models_folder, item, download, unpacking);

    state->catalog_status.lock()->erase(item.id);
    // Removed on success too. A stop that came too late to matter is dropped, since the flag is
    // read only when the install failed.
    bool stopped = state->cancelled_downloads.lock()->erase(item.id) > 0;
    if (!result) {
        if (stopped) {
            set_note(*state, item.id, kPausedNote);
        } else {
            qlog::error("qorv_voice", "install {}: {}", item.id, result.error().chain());
            set_note(*state, item.id, download_failure_note(result.error()));
        }
    } else if (item.kind == "asr") {
        // The model in use is reloaded at once; any other goes to the self test, when there is
        // one, and gets no note here.
        if (item.id == state->settings.lock()->asr_model) {
            set_note(*state, item.id, "Gotowy do użycia.");
            call(hooks.reload_asr);
        } else if (hooks.self_test) {
            hooks.self_test(item);
        }
    } else if (item.kind == "llm") {
        set_note(*state, item.id, "Pobrany. W Trybach wybierz „Wbudowany”.");
        call(hooks.rebuild_modes);
    } else {
        // A voice is whole only once it has spoken (in a child, as every voice before its use).
        const bool damaged = failed_trial(prove_voice(state->reader_state, item.id));
        set_note(*state, item.id, damaged ? kVoiceDamagedNote : kVoiceInstalledNote);
        call(hooks.refresh_voices);
    }
    call(hooks.rescan);
}

}  // namespace qorv
