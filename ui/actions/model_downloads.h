#pragma once
// The download of one catalog item from the catalog page, with the lists it changes refreshed at
// its end, and its cancel.
#include <functional>
#include <string>

#include "bridge/bridge.h"
#include "bridge/startup_steps.h"
#include "catalog/catalog_feed.h"
#include "catalog/model_download.h"

namespace qorv_ui {

// What a download calls when it ends.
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
