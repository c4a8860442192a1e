#pragma once
// The shared application state: one record that the UI thread, the voice controller, the
// dictation threads and every worker hold through a shared_ptr. There is no lock over the whole
// record: each changing member sits behind a lock of its own (Guarded), the folder paths and the
// CUDA flag never change after construction, and the dictation generation is an atomic counter.
//
// Lock order where two locks are held at once:
//   1. `settings` before the hotkey table's lock (install_hotkey_bindings runs under `settings`);
//   2. the keyboard hook's own state before the hotkey table, and before the hook channel's
//      sending end;
//   3. `settings` before `provider_status` (the mode editor copies a provider's model list);
//   4. the recogniser's lock before `settings` (a speech-model load asks whether its model is
//      still the chosen one before it installs it);
//   5. `catalog_status` before `cancelled_downloads` (the GPU pack's button and its run's end);
//   6. `history` before `history_saving` (a save notes whether it went through).
// Every other step takes one member lock at a time; the history page builder reads
// `history_limit` while it holds `history`. Waiting for the history's read (lock_history) holds
// no lock. The recogniser's lock is held for the whole of a
// recognition, so recognitions never overlap on one model.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/asr.h"
#include "speech/detector.h"
#include "catalog/catalog.h"
#include "records/history.h"
#include "reader/reader.h"
#include "records/settings.h"

namespace qorv {

namespace fs = std::filesystem;

// A value behind its own mutex. lock() gives access for as long as the returned guard lives.
template <typename T>
class Guarded {
  public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Access {
      public:
        Access(std::mutex& m, T& v) : lock_(m), value_(&v) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

      private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Access lock() { return Access(mutex_, value_); }
    // A copy taken under the lock.
    T snapshot() {
        std::lock_guard g(mutex_);
        return value_;
    }

  private:
    std::mutex mutex_;
    T value_{};
};

// Filled by the Parts that own them; the state only holds the slots.
struct LocalServer;  // the running built-in language-model server

// ReaderState (the reader's voice, player, cancel flag and flags) is in reader.h.

struct LocalLlm {
    const fs::path models_folder;
    Guarded<std::shared_ptr<LocalServer>> server;  // at most one server runs

    explicit LocalLlm(fs::path models) : models_folder(std::move(models)) {}
};

// Last outcome per language-model provider.
// A provider's last word: none yet (a check is running, or a local one is simply not there), it
// answered, or it failed. The settings and models pages compare them by these names
// (ui/bridge/state_names.h).
enum class ProviderState : std::int32_t { Unknown = 0, Working = 1, Failed = 2 };

struct ProviderStatus {
    std::string message;
    ProviderState state = ProviderState::Unknown;
    std::vector<std::string> models;
};

struct HistoryFilter {
    std::string search;
    std::int32_t mode = 0;
};

struct CatalogStatus {
    float progress = 0.0f;
    std::string text;
    bool unpacking = false;  // the bytes are all in: no stop reaches the install any more
};

struct DecodedSound {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
};

inline constexpr std::uint64_t kInitialHistoryLimit = 100000;

// Whether the history has been read from its file. Start-up reads it on a worker once the first
// frame is up; until then the list is empty and a change waits for the read, so a save never
// writes a history that lacks the older entries.
class HistoryGate {
  public:
    explicit HistoryGate(bool open) : open_(open) {}
    HistoryGate(const HistoryGate&) = delete;
    HistoryGate& operator=(const HistoryGate&) = delete;

    // True for the one caller that is to read the history (none once it is open).
    bool take_read();
    void open();
    bool is_open() const;
    // Returns once the history has been read.
    void wait() const;
    // Threads inside wait() now (for tests that hold the read back).
    std::size_t waiting() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    mutable std::size_t waiting_ = 0;
    bool open_;
    bool taken_ = false;
};

// Whether history.json holds the list in memory. A save that fails (a full disk) leaves the
// file behind the list; the entries stay in memory, and the next save that goes through (the
// next change, a retry, the quit) writes them all.
struct HistorySaving {
    std::mutex mutex;
    std::condition_variable wake;  // a retry waits on it
    bool behind = false;           // the last save failed
    bool retrying = false;         // a worker tries again
    bool quitting = false;         // the quit saves for the last time; no retry any more
};

// How often a history that could not be saved is tried again.
inline constexpr std::chrono::seconds kHistoryRetryEvery{5};

// What start-up has worked out before the state is built.
struct AppStateInputs {
    fs::path base_dir;
    fs::path native_folder;
    bool cuda_active = false;
    std::string engine_problem;  // the libraries' write-out at start, failed (`WriteOutReport`)
    Settings settings;
    std::vector<Entry> history;
    // The history is read later (read_history_into); it starts empty and closed.
    bool history_pending = false;
    std::map<std::string, bool> key_status;
    std::vector<Item> catalog;
    // Where sound is played; empty: PortAudio (tests give a test device).
    std::shared_ptr<audio::OutputHost> output_host;
    // The program that tries a voice before it is used (this program); empty: none is tried.
    fs::path voice_check_program;
};

struct AppState {
    ReaderState reader_state;
    LocalLlm local_llm;
    const fs::path native_folder;
    const fs::path models_folder;
    const fs::path base_folder;
    const fs::path vad_model_path;
    Guarded<Settings> settings;
    Guarded<std::vector<Entry>> history;  // newest first
    HistoryGate history_read;             // open once the file's entries are in `history`
    HistorySaving history_saving;         // taken after `history` where both are held
    RecognizerSlot recognizer;            // its lock is held for a whole recognition
    DetectorSlot detector;                // made with the recogniser, lent to each recording
    Guarded<std::vector<Pair>> suggestions;
    Guarded<std::vector<Item>> catalog;
    Guarded<std::map<std::string, CatalogStatus>> catalog_status;  // the GPU pack uses "gpu"
    Guarded<std::map<std::string, std::string>> catalog_notes;
    // The installed speech models whose last load failed, with why: none of them is in use.
    Guarded<std::map<std::string, Error>> asr_load_failures;
    Guarded<std::map<std::string, ProviderStatus>> provider_status;
    Guarded<std::map<std::string, bool>> key_status;
    Guarded<std::vector<std::size_t>> history_rows;
    Guarded<HistoryFilter> history_filter;
    Guarded<std::uint64_t> history_limit{kInitialHistoryLimit};
    // Raised on every recording start and cancel; a dictation whose value no longer matches is
    // dropped instead of pasted.
    std::atomic<std::uint64_t> dictation_generation{0};
    Guarded<std::string_view> notice_action;  // one of a fixed set ("sound", "undo"), or empty
    Guarded<std::set<std::string>> cancelled_downloads;
    Guarded<std::map<std::string, DecodedSound>> voice_samples;
    const bool cuda_active;
    const std::string engine_problem;  // in the user's words; empty when the libraries are out

    explicit AppState(AppStateInputs in);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};

// The history, locked once its file has been read: what changes and saves it, or must see all of
// it, takes it this way. Blocks while the read is still to come.
Guarded<std::vector<Entry>>::Access lock_history(AppState& app);

// The history read of start-up: `read` (the file of `data_dir`, unless a test gives another)
// runs without any lock; its entries go after those already in the list (which can only be
// newer), and the gate opens. A second call does nothing.
void read_history_into(
    AppState& app, const fs::path& data_dir,
    const std::function<std::vector<Entry>(const fs::path&)>& read = load_history);

// How many of a large history's newest entries start-up shows before the rest is read: more
// than a screenful of the start page and of the history page.
inline constexpr std::size_t kHistoryFirstPage = 60;

// Start-up's read of a history that may be large: the newest `kHistoryFirstPage` entries go into
// the list first and `shown` runs (it shows them; the gate is still closed), then the whole file
// takes their place and the gate opens. A second call does nothing.
void read_history_in_pages(AppState& app, const fs::path& data_dir,
                           const std::function<void()>& shown);

// Writes the whole list (`entries`, under the history lock the caller holds) to history.json of
// `data_dir`. A failure is logged and leaves the file marked as behind; a worker then tries
// again every kHistoryRetryEvery until a save goes through or the quit comes. The first save that
// goes through after failures says so in the log.
IoResult save_history_of(const std::shared_ptr<AppState>& app, std::span<const Entry> entries,
                         const fs::path& data_dir);

// The quit's last save, once the dictations in flight are stored: a history behind its file is
// saved once more. Where the disk has no room for it, the recordings of the oldest entries that
// still have one are removed, one at a time, until the text of every entry fits: what was said
// outweighs its sound. The log says what was done, or that the entries are lost.
void save_history_at_quit(AppState& app, const fs::path& data_dir);

// The local server slot, made on first use (it needs the models folder).
std::shared_ptr<LocalServer> local_server(AppState& app);

// Builds the record once and logs "models: <folder>".
std::shared_ptr<AppState> make_app_state(AppStateInputs inputs);

}  // namespace qorv
