#pragma once
// Short notices in the status pill: a text, an optional action button, a display time, and the
// delayed hide that also follows the pill's pasted state.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace qorv {

// The pill's states, its window property `pill_state`; PillWindow.qml compares them by the
// same names (ui/bridge/state_names.h).
enum class PillState : std::int32_t {
    Hidden = 0,
    Recording = 1,
    Recognising = 2,
    Pasted = 3,
    Notice = 4,
    Reading = 5,
    AiWorking = 6,
};

struct StatusNotice {
    std::string text;
    std::string action;  // "sound", "undo" or empty
    std::string label;   // empty: no button
    std::uint16_t ms = 0;
};

// What the pipeline shows in the pill. Implemented by the UI side: every call posts to the UI
// thread and does nothing once the pill is gone or before the event loop runs.
class PillPoster {
  public:
    virtual ~PillPoster() = default;
    virtual void post_pill_state(PillState state, const std::string& text, const std::string& model,
                                 const std::string& action_label) = 0;
    // Starts the hide animation only while the pill still shows the pasted state or a notice.
    virtual void hide_pill_after_delay() = 0;
};

// The action id of the current notice, which the pill's action button runs. Kept here, or in
// the shared state by a subclass.
class NoticeAction {
  public:
    virtual ~NoticeAction() = default;
    virtual void set(std::string action) {
        std::lock_guard lock(mutex_);
        action_ = std::move(action);
    }
    virtual std::string get() const {
        std::lock_guard lock(mutex_);
        return action_;
    }

  private:
    mutable std::mutex mutex_;
    std::string action_;
};

// Stores the action id, shows the notice and hides it after its time.
void set_status_notice(NoticeAction& action, const std::shared_ptr<PillPoster>& pill,
                       const StatusNotice& notice);

// A detached thread that sleeps, then asks the pill to hide if it still shows the pasted state or
// a notice.
void spawn_delayed_ui_action(std::shared_ptr<PillPoster> pill, std::uint64_t seconds,
                             std::uint32_t nanos);

// The notices of the pipeline.
StatusNotice notice_mic_silent();  // "Nie słychać mikrofonu" / "Sprawdź", 5000 ms
// The microphone went away during a recording; what it heard is in the history. 5000 ms.
StatusNotice notice_mic_lost();
// "Sprawdź" on a microphone notice found no sound settings to open: what to check by hand.
StatusNotice notice_check_microphone();
StatusNotice notice_heard_nothing();                     // "Nic nie usłyszałem", 1300 ms
StatusNotice notice_model_not_loaded();                  // "Model mowy się nie wczytał", 2500 ms
StatusNotice notice_recognised_nothing();                // "Nic nie rozpoznałem", 1500 ms
StatusNotice notice_ai_failed(const std::string& word);  // "AI: <word> · wkleiłem surowy tekst"
// A pasted dictation whose recording or entry did not reach the disk (the entry is kept in
// memory and saved once it can be): for want of space (`no_space`) or another failure of the
// data folder; with "Cofnij" when the paste can be undone. 6000 ms.
StatusNotice notice_not_saved(bool no_space, bool undoable);
// Problems of the global hotkeys (a binding without a key, the display gone), 5000 ms.
StatusNotice notice_hotkeys_problem();

}  // namespace qorv
