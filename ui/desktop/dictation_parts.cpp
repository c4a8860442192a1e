/*
 * Gathers what a dictation needs from the desktop into one shared ports object: the pill, both
 * clipboards for the paste, the page refreshes, the keys and the data folder. A starter built on
 * that object yields the hooks that go back to the caller through the parts, so the ports must be
 * filled before the starter is made.
 */
#include "desktop/dictation_parts.h"

#include "records/api_keys.h"
#include "desktop/clipboard_qt.h"
#include "base/data_dir.h"
#include "dictation/dictation.h"
#include "dictation/dictation_start.h"
#include "dictation/paste.h"

namespace qorv_ui {

void connect_dictation(HotkeyPathParts& parts, const State& state, const WeakWindow& main,
                       std::shared_ptr<qorv::PillPoster> pill,
                       std::shared_ptr<qorv::NoticeAction> notice_action,
                       const StartupSteps& steps) {
    auto ports = std::make_shared<qorv::DictationPorts>();
    ports->pill = pill;
    ports->notice_action = notice_action;
    qorv::PasteEnv env;
    env.clipboard = make_qt_clipboard();
    env.primary = make_qt_primary_selection();
    env.notify = [pill, notice_action](const qorv::StatusNotice& n) {
        qorv::set_status_notice(*notice_action, pill, n);
    };
    // A wait, not a failure: the pill stays busy, without a button to a stale action.
    env.waiting = [pill, notice_action](const std::string& shown) {
        notice_action->set("");
        if (pill) pill->post_pill_state(qorv::PillState::Recognising, shown, "", "");
    };
    ports->paste = [env](const std::string& text) { return qorv::paste_text(env, text); };
    // The callback is copied out of the steps, as the ports outlive this call; an empty one makes
    // the refresh do nothing.
    ports->refresh_dashboard = [main, state, refresh = steps.refresh_dashboard] {
        if (refresh) refresh(main, state);
    };
    ports->refresh_modes_page = [main, state, refresh = steps.refresh_modes_page] {
        if (refresh) refresh(main, state);
    };
    ports->keys = [](const std::string& provider_id) { return qorv::load_api_key(provider_id); };
    ports->data_dir = qorv::data_dir();
    ports->in_flight = std::make_shared<qorv::DictationsInFlight>();
    // The same object, not a second one: at quit the port calls begin_quit and finish on it, and
    // must reach the dictations started through these ports.
    parts.in_flight = ports->in_flight;

    auto starter = std::make_shared<qorv::DictationStarter>(state, ports);
    parts.process = qorv::DictationStarter::process_hook(starter);
    parts.streaming = qorv::DictationStarter::streaming_hooks(starter);
}

}  // namespace qorv_ui
