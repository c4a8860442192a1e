// Reading aloud with the pill: the reader's UI side and the reading thread.
#include "actions/read_aloud.h"

#include "actions/catalog_actions.h"
#include "desktop/pill_control.h"

namespace qorv_ui {

// The closures hold the pill window weakly and post their work, so the reading thread does not
// touch the window itself.
qorv::ReaderUi reader_ui(const WeakWindow& pill) {
    qorv::ReaderUi ui;
    ui.post_pill_state = [pill](qorv::PillState s, const std::string& text,
                                const std::string& action, const std::string& model) {
        // The last two arguments change places: the reader gives the action before the model,
        // post_pill_state takes the model first.
        post_pill_state(pill, s, text, model, action);
    };
    ui.set_pill_volume = [pill](float v) { post_pill_volume(pill, v); };
    ui.hide_pill_if_reading = [pill] { post_to_ui([pill] { hide_pill_after_reading(pill); }); };
    return ui;
}

// Stops a reading in progress first, since both use the same reader_state.
void speak_text_thread(std::string text, State state, WeakWindow pill, WeakWindow main) {
    qorv::stop_reading(state->reader_state);
    qorv::ReaderUi ui = reader_ui(pill);
    ui.voice_damaged = [main, state] {
        scan_installed_models(main, state);
        refresh_model_choices(main, state);
    };
    ui.tell = [pill, state](const std::string& text) { show_pill_notice(pill, state, text); };
    // The settings are passed as a function that copies them under the lock each time it is
    // called.
    qorv::tts_speak(
        state->reader_state, [state] { return state->settings.lock()->reader; }, ui,
        std::move(text));
}

}  // namespace qorv_ui
