#include "app/app_state.h"

#include "base/data_dir.h"
#include "llm/localllm.h"
#include "log.h"

namespace qorv {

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
