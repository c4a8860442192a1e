/*
 * Puts short notices in the status pill and takes them down again after their time. A notice built
 * by one of the small factories goes to set_status_notice, which stores its action id, posts its
 * text and starts a detached sleeper thread that asks the pill to hide.
 */
#include "dictation/status_notice.h"

#include <chrono>
#include <thread>

#include "log.h"

namespace qorv {

void set_status_notice(NoticeAction& action, const std::shared_ptr<PillPoster>& pill,
                       const StatusNotice& notice) {
    // What the pill told the user stays readable afterwards.
    qlog::info("qorv_voice", "notice: {}", notice.text);
    // Set before the post, so a button press finds this notice's id; an empty id also replaces the
    // previous notice's.
    action.set(notice.action);
    if (!pill) return;
    pill->post_pill_state(PillState::Notice, notice.text, "", notice.label);
    // Splits the milliseconds: 1300 gives 1 s and 300,000,000 ns, and the remainder, at most 999
    // ms, fits 32 bits.
    spawn_delayed_ui_action(pill, notice.ms / 1000, std::uint32_t(notice.ms % 1000) * 1'000'000u);
}

void spawn_delayed_ui_action(std::shared_ptr<PillPoster> pill, std::uint64_t seconds,
                             std::uint32_t nanos) {
    if (!pill) return;
    // The thread's own shared_ptr keeps the poster alive through the sleep.
    std::thread([pill = std::move(pill), seconds, nanos] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds) +
                                    std::chrono::nanoseconds(nanos));
        pill->hide_pill_after_delay();
    }).detach();
}

StatusNotice notice_mic_silent() { return {"Nie słychać mikrofonu", "sound", "Sprawdź", 5000}; }
StatusNotice notice_mic_lost() {
    return {"Mikrofon odłączony · podłącz go ponownie", "sound", "Sprawdź", 5000};
}
StatusNotice notice_check_microphone() {
    return {"Sprawdź, czy mikrofon jest podłączony i włączony", "", "", 6000};
}
StatusNotice notice_heard_nothing() { return {"Nic nie usłyszałem", "", "", 1300}; }
StatusNotice notice_model_not_loaded() { return {"Model mowy się nie wczytał", "", "", 2500}; }
StatusNotice notice_recognised_nothing() { return {"Nic nie rozpoznałem", "", "", 1500}; }
StatusNotice notice_ai_failed(const std::string& word) {
    return {"AI: " + word + " · wkleiłem surowy tekst", "", "", 4000};
}
// Id and label are set or left empty together, so no button appears without an action.
StatusNotice notice_not_saved(bool no_space, bool undoable) {
    return {no_space ? "Wklejone, nie zapisane · dysk jest pełny"
                     : "Wklejone, nie zapisane · błąd zapisu",
            undoable ? "undo" : "", undoable ? "Cofnij" : "", 6000};
}
StatusNotice notice_hotkeys_problem() { return {"Skróty klawiszowe nie działają", "", "", 5000}; }

}  // namespace qorv
