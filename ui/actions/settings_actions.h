#pragma once
// The handlers of the settings page's autostart switch, of the reader page (voice choice, the
// sliders and switches, the defaults) and of the history page's stop and "more" buttons, with the
// GPU switch's help line. All run on the UI thread; each change is saved at once. The autostart
// entry is written on a worker.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "actions/page_actions.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"

namespace qorv_ui {

struct SettingsActions {
    WeakWindow main;
    WeakWindow pill;  // where a failed autostart change is shown
    State state;
    SettingsSaver save;
    std::filesystem::path data_dir;
    // Rebuilds the model cards, so the voice cards' `active` mark follows a new choice.
    std::function<void(const WeakWindow&, const State&)> scan_installed_models;
};

// The start-up values of the main window, from the settings as loaded (UI thread, under the
// settings lock): the reader's sliders and switches, the behaviour switches and the GPU line.
void set_start_values(QQuickWindow& main, const qorv::Settings& s, const StartupSteps& steps,
                      const qorv::AppState& state);

// The line under the GPU recognition switch for the pack's state, the switch and this run.
std::string gpu_asr_status_text(const std::filesystem::path& base, bool on, bool cuda_active);

// Slider values as the reader settings keep them: hundredths (x 100 in 32-bit floats, halves
// away from zero), and whole threads saturated to 32 bits (not-a-number gives 0).
float round_hundredths(float value);
std::int32_t threads_from_slider(float value);

// Sets or removes the sign-in entry on a worker, then shows what is really set; a failure is
// logged and shown in the pill.
void on_autostart_toggled(const SettingsActions& c, bool on);
void on_choose_voice(const SettingsActions& c, int index);
void on_reader_settings_changed(const SettingsActions& c);
void on_reset_reader(const SettingsActions& c);
void on_stop_playback(const SettingsActions& c);
void on_show_more_history(const PageContext& c);
// Reads the typed text unless it is blank.
void on_read_text(const SettingsActions& c, std::string text);

}  // namespace qorv_ui
