#pragma once
// The modes page: its models (mode cards, provider rows, privacy lines, AI summary, hotkey
// labels), the mode editor and the handlers of the modes page's callbacks. The refreshers may
// run on any thread: they copy the shared state one lock at a time, compute without a lock and
// post one closure that fills main_window. Handlers run on the UI thread.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "llm/llm.h"
#include "pages/modes_page.h"
#include "bridge/startup_steps.h"
#include "bridge/window_ops.h"

namespace qorv_ui {

struct ModesContext {
    WeakWindow main;
    State state;
    SettingsSaver save;  // none: changes stay in memory
    std::filesystem::path data_dir;
    // Hands the modes' hotkeys to the keyboard hook; called under the settings lock.
    std::function<void(const qorv::Settings&)> install_hotkey_bindings;
    qorv::KeyLookup keys;  // API keys for the mode test
};

void refresh_modes_page(const WeakWindow& main, const State& state);
// UI thread: writes the computed page into the window.
void apply_modes_page(QQuickWindow& main, const qorv::ModesPageData& page);
// refresh_modes_page, then ends the capture marker and renews the editor's hotkey label.
void refresh_modes_and_hotkeys(const WeakWindow& main, const State& state);
void apply_hotkey_capture_end(const WeakWindow& main, const State& state);
// UI thread: fills the editor with mode `index`; an index outside the modes changes nothing.
void load_mode_into_editor(const WeakWindow& main, const State& state, int index);

void on_mode_selected(const ModesContext& c, int index);
void on_new_mode(const ModesContext& c);
void on_save_mode(const ModesContext& c);
void on_delete_mode(const ModesContext& c, int index);
void on_hotkey_capture(const ModesContext& c, int slot);
void on_restore_modes(const ModesContext& c);
void on_test_mode(const ModesContext& c);

// The mode test on a worker: the provider's language-model step on `text`, its result posted
// into the editor while the editor still shows mode `index` (another mode loaded meanwhile has
// emptied the output, which stays empty).
void test_mode_thread(qorv::Provider provider, std::string model, std::string instruction,
                      std::string text, int index, State state, WeakWindow main,
                      qorv::KeyLookup keys);

// The handlers above by signal name, for the composition file to bind.
std::vector<std::pair<const char*, Callback>> mode_callbacks(const ModesContext& c);

}  // namespace qorv_ui
