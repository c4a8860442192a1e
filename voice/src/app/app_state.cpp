/*
 * Builds the shared state and keeps its history in step with the file on disk. A gate holds back
 * every lock_history caller until start-up's single read has put the stored entries into the list
 * and opened it. A save that fails marks the file as behind and starts a worker unless one already
 * runs; it tries again until some save goes through or the quit flag is set. The quit raises that
 * flag, then saves once more itself if the file is still behind.
 */
#include "app/app_state.h"

#include <algorithm>
#include <utility>

#include "base/data_dir.h"
#include "base/threads.h"
#include "llm/localllm.h"
#include "log.h"

namespace qorv {

namespace {

constexpr const char* kHistoryLog = "qorv_voice::history";

// `quiet`: a retry, whose failures after the first are not news.
IoResult save_and_note(const std::shared_ptr<AppState>& app, std::span<const Entry> entries,
                       const fs::path& data_dir, bool quiet);

// Tries a history that could not be saved again until a save goes through (this or any other)
// or the quit comes.
void retry_history_saves(const std::weak_ptr<AppState>& weak, const fs::path& data_dir) {
    for (;;) {
        // The strong reference is taken anew each round, so the worker does not keep the state
        // alive for good; once the state is gone it ends.
        const std::shared_ptr<AppState> app = weak.lock();
        if (!app) return;
        {
            HistorySaving& h = app->history_saving;
            std::unique_lock lock(h.mutex);
            h.wake.wait_for(lock, kHistoryRetryEvery, [&h] { return h.quitting || !h.behind; });
            if (h.quitting || !h.behind) {
                // Cleared under the same lock that saw the reason to stop, so a save that fails
                // right afterwards starts a new worker.
                h.retrying = false;
                return;
            }
        }
        // The saving mutex is released by now: `history` comes first in the lock order, and
        // save_and_note locks the saving mutex again.
        auto history = lock_history(*app);
        (void)save_and_note(app, *history, data_dir, true);
    }
}

// The caller holds the history lock, so `entries` cannot change during the write and the flags
// follow the order of the saves. The slow write comes before the saving mutex is taken, which
// keeps that lock short.
IoResult save_and_note(const std::shared_ptr<AppState>& app, std::span<const Entry> entries,
                       const fs::path& data_dir, bool quiet) {
    IoResult saved = save_history(entries, data_dir);
    HistorySaving& h = app->history_saving;
    bool start_retry = false;
    {
        std::lock_guard lock(h.mutex);
        if (saved) {
            if (std::exchange(h.behind, false))
                qlog::info(kHistoryLog, "history: saved again, {} entries", entries.size());
        } else {
            if (!quiet)
                qlog::error(kHistoryLog,
                            "history: not saved ({}); its {} entries stay in memory and are "
                            "saved once a save goes through",
                            saved.error, entries.size());
            h.behind = true;
            // While a worker runs, `retrying` is set, so a second and a third failure in a row
            // start no other.
            start_retry = !h.retrying && !h.quitting;
            h.retrying = h.retrying || start_retry;
        }
    }
    if (saved) h.wake.notify_all();
    if (start_retry) {
        auto tried = try_spawn_thread({}, [weak = std::weak_ptr<AppState>(app), data_dir] {
            retry_history_saves(weak, data_dir);
        });
        if (!tried) {
            qlog::error(kHistoryLog, "history: no retry: {}", tried.error().chain());
            std::lock_guard lock(h.mutex);
            // With no thread started the claim is given back, so the next failed save tries to
            // start one.
            h.retrying = false;
        }
    }
    return saved;
}

}  // namespace

IoResult save_history_of(const std::shared_ptr<AppState>& app, std::span<const Entry> entries,
                         const fs::path& data_dir) {
    return save_and_note(app, entries, data_dir, false);
}

void save_history_at_quit(AppState& app, const fs::path& data_dir) {
    HistorySaving& h = app.history_saving;
    {
        std::lock_guard lock(h.mutex);
        // Stays set from here on: a save that fails later starts no worker.
        h.quitting = true;
        if (!h.behind) return;
    }
    h.wake.notify_all();  // a retry that waits ends
    auto history = lock_history(app);
    qlog::warn(kHistoryLog, "quit: the history is behind its file; saving it once more");
    IoResult saved = save_history(*history, data_dir);
    const fs::path recordings = recordings_dir(data_dir);
    std::size_t removed = 0;
    while (!saved && is_out_of_space(saved.cause)) {
        // The list is newest first, so the search from its end finds the oldest recording. With
        // recordings at indexes 1 and 3 of five entries, 3 goes first, and 1 only if there is
        // still no room.
        const auto oldest = std::find_if(history->rbegin(), history->rend(),
                                         [](const Entry& e) { return e.wav.has_value(); });
        if (oldest == history->rend()) break;
        if (is_plain_file_name(*oldest->wav)) {
            std::error_code ec;
            std::filesystem::remove(recordings / *oldest->wav, ec);
        }
        // Reset even when the name was refused or the removal failed; otherwise the search would
        // find this entry again and never move on.
        oldest->wav.reset();
        ++removed;
        saved = save_history(*history, data_dir);
    }
    if (saved) {
        std::lock_guard lock(h.mutex);
        h.behind = false;
    }
    if (saved && removed)
        qlog::warn(kHistoryLog,
                   "quit: the history is saved, {} entries; the recordings of the {} oldest "
                   "that had one were removed to make room for it",
                   history->size(), removed);
    else if (saved)
        qlog::info(kHistoryLog, "quit: the history is saved, {} entries", history->size());
    else
        qlog::error(kHistoryLog,
                    "quit: the history could not be saved ({}); what changed since its last save "
                    "is lost",
                    saved.error);
}

AppState::AppState(AppStateInputs in)
    : reader_state(in.native_folder, qorv::models_folder(in.base_dir),
                   in.output_host ? in.output_host : audio::make_portaudio_output_host(), {},
                   in.voice_check_program),
      local_llm(qorv::models_folder(in.base_dir)),
      native_folder(in.native_folder),
      models_folder(qorv::models_folder(in.base_dir)),
      base_folder(in.base_dir),
      vad_model_path(vad_model_file(qorv::models_folder(in.base_dir))),
      settings(std::move(in.settings)),
      history(std::move(in.history)),
      history_read(!in.history_pending),
      catalog(std::move(in.catalog)),
      key_status(std::move(in.key_status)),
      cuda_active(in.cuda_active),
      engine_problem(std::move(in.engine_problem)) {}

// `taken_` covers the time between the claim and open(), so a second caller is turned away while
// the read still runs.
bool HistoryGate::take_read() {
    std::lock_guard lock(mutex_);
    if (open_ || taken_) return false;
    taken_ = true;
    return true;
}

void HistoryGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool HistoryGate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void HistoryGate::wait() const {
    std::unique_lock lock(mutex_);
    ++waiting_;
    opened_.wait(lock, [this] { return open_; });
    --waiting_;
}

std::size_t HistoryGate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

// The gate never closes again once open, so the list cannot become unread between the wait and the
// lock.
Guarded<std::vector<Entry>>::Access lock_history(AppState& app) {
    app.history_read.wait();
    return app.history.lock();
}

void read_history_into(AppState& app, const fs::path& data_dir,
                       const std::function<std::vector<Entry>(const fs::path&)>& read) {
    if (!app.history_read.take_read()) return;
    std::vector<Entry> stored = read(data_dir);
    {
        auto history = app.history.lock();
        history->insert(history->end(), std::make_move_iterator(stored.begin()),
                        std::make_move_iterator(stored.end()));
    }
    app.history_read.open();
    // Moving the entries out leaves the vector's length alone, so size() is still the count read.
    qlog::info("qorv_voice", "history: {} entries", stored.size());
}

void read_history_in_pages(AppState& app, const fs::path& data_dir,
                           const std::function<void()>& shown) {
    if (!app.history_read.take_read()) return;
    std::size_t at = 0, head = 0;  // where the first page went, and its length
    std::vector<Entry> stored =
        load_history_paged(data_dir, kHistoryFirstPage, [&](std::vector<Entry> first) {
            {
                auto history = app.history.lock();
                at = history->size();
                head = first.size();
                history->insert(history->end(), std::make_move_iterator(first.begin()),
                                std::make_move_iterator(first.end()));
            }
            qlog::debug("qorv_voice::history", "history: the newest {} entries go first", head);
            if (shown) shown();
        });
    {
        // Nothing is stored while the gate is closed: the first page is still where it went.
        auto history = app.history.lock();
        // With an empty list, a first page of 60 and a file of 500, positions 0 to 59 are erased
        // and all 500 go in at 0. If no first page came, `head` is 0 and nothing is erased.
        const auto from = history->begin() + std::ptrdiff_t(at);
        history->erase(from, from + std::ptrdiff_t(head));
        history->insert(history->begin() + std::ptrdiff_t(at),
                        std::make_move_iterator(stored.begin()),
                        std::make_move_iterator(stored.end()));
    }
    app.history_read.open();
    qlog::info("qorv_voice", "history: {} entries", stored.size());
}

std::shared_ptr<LocalServer> local_server(AppState& app) {
    // The slot stays locked from the check to the creation, so two first callers share one server.
    auto slot = app.local_llm.server.lock();
    if (!*slot) *slot = std::make_shared<LocalServer>(app.local_llm.models_folder);
    return *slot;
}

std::shared_ptr<AppState> make_app_state(AppStateInputs inputs) {
    auto state = std::make_shared<AppState>(std::move(inputs));
    qlog::info("qorv_voice", "models: {}", state->models_folder.string());
    return state;
}

}  // namespace qorv
