#pragma once
// The GPU pack from the settings page: its download and install on a worker thread, a stop while
// it runs, and the progress line and switches it updates on the main window.
#include <string>

#include "bridge/bridge.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"

namespace qorv_ui {

// A start, or a stop while it runs. A finished pack switches GPU recognition on and saves the
// settings with `save`. With the offline switch on no pack starts and kGpuPackOffline shows.
void on_install_gpu_pack(const WeakWindow& main, const State& state,
                         const SettingsSaver& save = {});
// "<text> (<n>%)".
std::string gpu_percent_text(const std::string& text, float fraction);

inline constexpr const char* kGpuPackOffline = "Tryb offline: pobieranie wyłączone.";

}  // namespace qorv_ui
