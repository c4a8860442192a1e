#pragma once
// The start-up steps that other parts of the program own, as one table of small functions. Each
// entry starts as a stand-in that logs "<step>: not available yet" and lets the start go on;
// connect_steps() in app/program.cpp puts every real function in place, and tests replace only the
// steps they exercise.
#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "bridge/bridge.h"
#include "dictation/status_notice.h"
#include "error.h"

namespace qorv_ui {

// What the UI sends to the voice controller. Empty members drop the command.
struct ControllerPort {
    std::function<void()> cancel;         // pill cancel
    std::function<void()> pill_action;    // the notice's action
    std::function<void()> toggle_pause;   // pause or resume reading
    std::function<void(bool)> mic_ready;  // microphone standby switched
    std::function<void()> read_key;       // the tray's read entry
    // At quit: ends a recording in progress, stops every paste, and waits at most `limit` for
    // the dictations being processed to be stored (keeping the recordings of those that do not
    // finish). Runs on the UI thread after the event loop.
    std::function<void(std::chrono::milliseconds limit)> finish_dictations;
};

using State = std::shared_ptr<qorv::AppState>;

struct StartupSteps {
    // Window start-up.
    std::function<void(const qorv::Settings&)> install_hotkey_bindings;  // under the settings lock
    std::function<bool()> autostart_query;
    std::function<std::string(const std::filesystem::path& base, bool gpu_asr, bool cuda_active)>
        gpu_asr_status_text;
    std::function<void(const WeakWindow& main, const State&)> refresh_dashboard;
    std::function<void(const WeakWindow& main, const State&)> refresh_model_choices;
    std::function<void(const WeakWindow& main, const State&)> scan_installed_models;
    std::function<void(const WeakWindow& main, const State&, int mode)> load_mode_into_editor;
    // The modes page's models (mode cards, provider rows, privacy lines, AI summary, hotkey
    // labels); any thread. The second also ends a hotkey capture in the editor.
    std::function<void(const WeakWindow& main, const State&)> refresh_modes_page;
    std::function<void(const WeakWindow& main, const State&)> refresh_modes_and_hotkeys;
    std::function<void(const WeakWindow& main, const State&)> spawn_asr_load;
    // Whether the chosen speech model's folder holds a usable model.
    std::function<bool(const std::filesystem::path& models, const std::string& asr_model)>
        asr_model_installed;

    // Threads (the callbacks and the tray are wired in actions/wiring.h and desktop/tray.h).
    std::function<void(const std::filesystem::path& vad_model)> vad_download;
    std::function<void(const State&, const WeakWindow& main)> catalog_scan;
    // The channels, "voice-keys", the relay and "voice-controller". An error ends start-up.
    std::function<qorv::Result<ControllerPort>(const State&, const WeakWindow& pill,
                                               const WeakWindow& main)>
        start_hotkey_path;
    std::function<void(const WeakWindow& pill)> prepare_pill_window;  // 50 ms after start
    std::function<void(const WeakWindow& main)> set_window_icons;  // after the page's first frame
    // Shows a state in the pill (posted; dropped while no UI runs).
    std::function<void(const WeakWindow& pill, qorv::PillState state, std::string text,
                       std::string model, std::string action)>
        post_pill_state;
    std::function<void(std::string model, const State&)> local_server_prestart;
    std::function<void(const WeakWindow& main)> start_update_check;  // quiet

    // Shut-down.
    std::function<void(const State&)> stop_local_server;
    std::function<void(const State&)> stop_reading;
};

// Every step as its stand-in.
StartupSteps unconnected_steps();

}  // namespace qorv_ui
