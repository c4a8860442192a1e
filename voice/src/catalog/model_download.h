#pragma once
// The download of one catalog item on a worker of its own: the running status shown on its card,
// the stop through the cancel set, and the note left when it ends.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "catalog/catalog.h"

namespace qorv {

// What the download asks of the rest of the program when it ends; each may be empty.
struct ModelDownloadHooks {
    std::function<void()> rescan;                // rebuild the lists that show catalog items
    std::function<void()> reload_asr;            // the active speech model was (re)installed
    std::function<void(const Item&)> self_test;  // another speech model was installed
    std::function<void()> rebuild_modes;         // a text model was installed
    std::function<void()> refresh_voices;        // a voice was installed
};

enum class DownloadStart { Started, Offline, UnknownId, AlreadyRunning };

// Starts the download of the item with `id`. A second start while one runs is refused in the
// same lock hold that checks it, so two workers never share one partial file.
DownloadStart spawn_model_download(const std::shared_ptr<AppState>& state, const std::string& id,
                                   ModelDownloadHooks hooks);

// The worker's body, run on the calling thread (tests call it directly). The status entry for
// the id must already be there.
void model_download_thread(const std::shared_ptr<AppState>& state, const Item& item,
                           const ModelDownloadHooks& hooks);

// "12 / 487 MB · 3,4 MB/s" (whole megabytes rounded), "12 / 487 MB" before any speed is known;
// "520 MB · 3,4 MB/s" past the total, which is then only the catalog's guess. A download never
// says it unpacks: that is said once it has ended (kUnpackingText).
std::string catalog_progress_text(float done_mib, float total_mib,
                                  std::optional<double> speed_mib_s);
inline constexpr const char* kUnpackingText = "Rozpakowuję…";
// The speed of one run: what it brought over the seconds since its first bytes (at least 0.1),
// so the bytes of an earlier, resumed run never count.
double run_speed(float run_mib, double seconds);

// What the card says after a failed download (not a stop): how to resume a cut or stalled one,
// else "Nie udało się: " and the failure's own words.
std::string download_failure_note(const Error& failure);

inline constexpr const char* kOfflineDownloadNote = "Tryb offline: pobieranie wyłączone.";
// The notes that say how to go on name the download button as it then reads, "Pobierz dalej":
// a partial file is kept. Where none is (nothing had arrived), the card shows the afresh form.
inline constexpr const char* kPausedNote = "Wstrzymane. „Pobierz dalej” dokończy od tego miejsca.";
inline constexpr const char* kConnectionCutNote =
    "Połączenie przerwane, kliknij „Pobierz dalej”, żeby wznowić";
inline constexpr const char* kStalledNote =
    "Brak danych od 30 s, kliknij „Pobierz dalej”, żeby wznowić";
inline constexpr const char* kPausedAfreshNote =
    "Wstrzymane, zanim cokolwiek dotarło. Następne pobieranie zacznie od początku.";
inline constexpr const char* kConnectionCutAfreshNote =
    "Połączenie przerwane, zanim cokolwiek dotarło. Spróbuj pobrać ponownie.";
inline constexpr const char* kStalledAfreshNote = "Brak danych od 30 s. Spróbuj pobrać ponownie.";
// The reader page is titled "Varnel": the note names it. Once the voice is in use, the card has
// no "Użyj" and the note is no longer shown.
inline constexpr const char* kVoiceInstalledNote =
    "Pobrany. Wybierz go w Varnelu albo kliknij „Użyj”.";

// The note a card shows: the stored one, in the form that fits whether a partial download is
// kept, and none for an advice the card's state has made void.
std::string shown_note(const std::string& note, bool resumable, bool active);

}  // namespace qorv
