/*
 * Carries the controller's calls over to the shared state and the microphone. The notice, settings
 * and reader classes keep no values of their own: they read and write the shared state, and leave
 * the player itself to callbacks. The microphone class takes a recording from `begin_recording` to
 * one of two ways out: `end`, which passes what is worth processing to `process_`, or
 * `discard_recording`, which throws the samples away.
 */
#include "dictation/controller_ports.h"

#include "log.h"
#include "records/settings_json.h"

namespace qorv {

void AppNoticeAction::set(std::string action) {
    // Points at literals, not into `action`, so the view outlives the call; an id other than these
    // two stores an empty one.
    std::string_view stored;
    if (action == "sound")
        stored = "sound";
    else if (action == "undo")
        stored = "undo";
    *state_->notice_action.lock() = stored;
}

std::string AppNoticeAction::get() const { return std::string(*state_->notice_action.lock()); }

HotkeyMode AppControllerSettings::dictate_mode() {
    return HotkeyMode(state_->settings.lock()->dictate_mode);
}

bool AppControllerSettings::mic_ready() { return state_->settings.lock()->mic_ready; }

CaptureOutcome AppControllerSettings::apply_capture(std::uint8_t slot, const Binding& b) {
    // Held to the end, so the conflict test, the store, the save and the table rebuild see the
    // same settings.
    auto s = state_->settings.lock();
    HotkeySettings hk{{}, s->read_key, s->dictate_key};
    for (const Mode& m : s->modes) hk.modes.push_back(m.binding);
    const CaptureOutcome outcome = apply_captured_binding(hk, slot, b);
    if (outcome == CaptureOutcome::Stored) {
        // Relies on `apply_captured_binding` keeping the number and order of the modes copied
        // above.
        for (std::size_t i = 0; i < s->modes.size(); ++i) s->modes[i].binding = hk.modes[i];
        s->read_key = hk.read_key;
        s->dictate_key = hk.dictate_key;
        save_settings(*s);  // a failed save is dropped: the binding holds until the program ends
    }
    // After a conflict `*s` is unchanged, so this installs the bindings as they were.
    install_hotkey_bindings(*s);
    return outcome;
}

bool AppReaderPort::speaking() { return state_->reader_state.speaking.load(); }

void AppReaderPort::stop_reading() {
    if (stop_) stop_();
}

bool AppReaderPort::toggle_pause() {
    const bool paused = !state_->reader_state.paused.load();
    state_->reader_state.paused.store(paused);
    if (pause_) pause_(paused);
    return paused;
}

MicrophonePort::MicrophonePort(std::shared_ptr<AppState> state, std::shared_ptr<AudioHost> host,
                               NoticeFn show_notice, ProcessRecording process,
                               StreamingHooks streaming)
    : state_(std::move(state)),
      mic_(std::move(host)),
      show_notice_(std::move(show_notice)),
      process_(std::move(process)),
      streaming_(std::move(streaming)) {}

Status MicrophonePort::open_microphone() { return qorv::open_microphone(mic_); }

void MicrophonePort::close_microphone() { qorv::close_microphone(mic_); }

void MicrophonePort::begin_recording(std::function<void(float)> on_level,
                                     Clock::time_point pressed_at) {
    // Short buffers while the user speaks, so the release waits little for the last one.
    mic_.set_buffer_time(kRecordingBufferTime);
    qorv::begin_recording(*mic_.buffer(), std::move(on_level), pressed_at);
}

void MicrophonePort::start_streaming() {
    if (streaming_.start) streaming_.start(mic_.buffer());
}

void MicrophonePort::finish_recording(std::uint64_t mode) { end(mode, false, show_notice_); }

// The loss was told: a recording with nothing worth keeping ends without a notice of its own.
void MicrophonePort::lose_recording(std::uint64_t mode) { end(mode, true, {}); }

void MicrophonePort::end(std::uint64_t mode, bool mic_lost, const NoticeFn& show_notice) {
    set_recording_active(false);
    // The guard is a temporary, so the settings lock is free again before the recording is ended
    // and processed.
    const bool standby = state_->settings.lock()->mic_ready;
    std::optional<EndedRecording> ended = end_recording(mic_, standby, show_notice);
    if (!ended) {
        // With no recording to process, nobody will ask the streaming worker for its text.
        if (streaming_.drop) streaming_.drop();
        return;
    }
    ended->mic_lost = mic_lost;
    if (process_) {
        process_(std::move(*ended), mode);
    } else {
        qlog::warn("qorv_voice", "recording of mode {} ended with no processing to take it", mode);
    }
}

void MicrophonePort::discard_recording() {
    if (streaming_.drop) streaming_.drop();
    take_samples(*mic_.buffer());
    // Takes back the short buffers `begin_recording` asked for.
    mic_.set_buffer_time(kStandbyBufferTime);
}

}  // namespace qorv
