/*
 * Builds the start-up table with every entry filled, because calling an empty std::function
 * throws. Most entries only log their step and, where a result is due, return a neutral one. Two
 * do real work: post_pill_state hands its changes to the UI through post_to_ui, and stop_reading
 * goes to the reader. No entry captures anything from this function, so the table stays valid
 * after it returns and single steps can be replaced.
 */
#include "bridge/startup_steps.h"

#include "log.h"
#include "reader/reader.h"

namespace qorv_ui {
namespace {

void not_available(const char* step) { qlog::info("qorv_voice", "{}: not available yet", step); }

}  // namespace

StartupSteps unconnected_steps() {
    StartupSteps s;
    s.install_hotkey_bindings = [](const qorv::Settings&) {
        not_available("install_hotkey_bindings");
    };
    s.autostart_query = [] {
        not_available("autostart query");
        return false;
    };
    s.gpu_asr_status_text = [](const std::filesystem::path&, bool, bool) {
        not_available("gpu_asr_status_text");
        return std::string();
    };
    s.refresh_dashboard = [](const WeakWindow&, const State&) {
        not_available("refresh_dashboard");
    };
    s.refresh_model_choices = [](const WeakWindow&, const State&) {
        not_available("refresh_model_choices");
    };
    s.scan_installed_models = [](const WeakWindow&, const State&) {
        not_available("scan_installed_models");
    };
    s.load_mode_into_editor = [](const WeakWindow&, const State&, int) {
        not_available("load_mode_into_editor");
    };
    s.refresh_modes_page = [](const WeakWindow&, const State&) {
        not_available("refresh_modes_page");
    };
    s.refresh_modes_and_hotkeys = [](const WeakWindow&, const State&) {
        not_available("refresh_modes_and_hotkeys");
    };
    s.spawn_asr_load = [](const WeakWindow&, const State&) { not_available("spawn_asr_load"); };
    // The answer is false for every folder and model name, so with this entry no speech model
    // counts as installed.
    s.asr_model_installed = [](const std::filesystem::path&, const std::string&) {
        not_available("speech model scan");
        return false;
    };
    s.vad_download = [](const std::filesystem::path&) { not_available("vad model download"); };
    s.catalog_scan = [](const State&, const WeakWindow&) { not_available("catalog scan"); };
    // An empty port is still a success, so start-up goes on and the commands sent to it are
    // dropped; an error here would end the start.
    s.start_hotkey_path = [](const State&, const WeakWindow&,
                             const WeakWindow&) -> qorv::Result<ControllerPort> {
        not_available("hotkeys and voice controller");
        return ControllerPort{};
    };
    s.prepare_pill_window = [](const WeakWindow&) { not_available("prepare_pill_window"); };
    s.set_window_icons = [](const WeakWindow&) { not_available("window icons"); };
    // Until the pill control exists: the state without its slide.
    s.post_pill_state = [](const WeakWindow& pill, qorv::PillState state, std::string text,
                           std::string model, std::string action) {
        // The task may run after this call has returned, so it owns its strings (moved in, not
        // referenced) and holds the window only weakly.
        post_to_ui([pill, state, text = std::move(text), model = std::move(model),
                    action = std::move(action)] {
            // The window may have gone between posting and running; then the change is dropped.
            if (!pill.upgrade()) return;
            // Only reading can be paused, so other states clear the flag. Reading leaves it alone,
            // so posting Reading again during a pause does not undo the pause.
            if (state != qorv::PillState::Reading) pill.set_property("pill_paused", false);
            pill.set_property("pill_text", QString::fromStdString(text));
            pill.set_property("pill_model_name", QString::fromStdString(model));
            pill.set_property("pill_action_text", QString::fromStdString(action));
            // Set after the texts, so that whatever reacts to the new state finds its own texts
            // and not the previous ones. The number is the one QML compares with, for example 5
            // for Reading.
            pill.set_property("pill_state", int(state));
        });
    };
    s.local_server_prestart = [](std::string, const State&) {
        not_available("local server pre-start");
    };
    s.start_update_check = [](const WeakWindow&) { not_available("update check"); };
    s.stop_local_server = [](const State&) { not_available("stop_local_server"); };
    s.stop_reading = [](const State& state) {
        // Without a state there is no reader to stop, so a null pointer is passed over.
        if (state) qorv::stop_reading(state->reader_state);
    };
    return s;
}

}  // namespace qorv_ui
