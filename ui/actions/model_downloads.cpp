// A catalog item's download and its cancel.
#include "actions/model_downloads.h"

namespace qorv_ui {

qorv::DownloadStart start_model_download(const WeakWindow& main, const State& state,
                                         const std::string& id, const DownloadRefreshers& r) {
    // Wraps a refresher into a hook without arguments. The function, window and state are copied
    // in because the hooks can run after this call has returned, and an empty refresher becomes a
    // hook that does nothing.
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

void cancel_model_download(const State& state, const std::string& id) {
    // Just leaves a request in the shared set and returns at once, without waiting for the
    // download to end.
    state->cancelled_downloads.lock()->insert(id);
}

}  // namespace qorv_ui
