// The GPU pack's start, stop and progress.
#include "actions/gpu_pack_actions.h"

#include <algorithm>
#include <cmath>

#include "app/native_libs.h"
#include "base/threads.h"
#include "log.h"
#include "update/gpu_pack.h"

namespace qorv_ui {

std::string gpu_percent_text(const std::string& text, float fraction) {
    long pct = std::lround(double(std::clamp(fraction, 0.0f, 1.0f)) * 100.0);
    return text + " (" + std::to_string(pct) + "%)";
}

namespace {

constexpr const char* kGpuId = "gpu";

void post_gpu_text(const WeakWindow& main, std::string text, bool installing) {
    post_to_ui([main, text = std::move(text), installing] {
        QQuickWindow* w = main.upgrade();
        if (!w) return;
        w->setProperty("gpu_status_text", QString::fromStdString(text));
        w->setProperty("gpu_pack_busy", installing);
    });
}

}  // namespace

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
        if (!done && !was_cancelled)
            qlog::error("qorv_voice", "gpu pack: {}", done.error().chain());
        bool gpu_asr = state->settings.lock()->gpu_asr;
        bool ready = qorv::cuda_runtime_ready(state->base_folder);
        post_to_ui([main, gpu_asr, ready] {
            QQuickWindow* w = main.upgrade();
            if (!w) return;
            w->setProperty("gpu_asr", gpu_asr);
            w->setProperty("cuda_ready", ready);
        });
        post_gpu_text(main, qorv::gpu_pack_outcome_text(done, was_cancelled), false);
    });
}

}  // namespace qorv_ui
