/*
 * Turns hotkey events and commands into the life of a dictation: start, latch, stop, cancel or
 * loss of the microphone. run_voice_controller waits for a command no longer than stream_wait
 * allows, passes it to handle, which picks an on() overload by the command's type, and then lets
 * watch_stream look after the microphone. The controller's state has no lock and belongs to the
 * one thread that runs this loop; only the level window is shared with the recorder's callback,
 * under its own mutex. hotkey_relay_thread feeds the keyboard's events into the same command
 * channel.
 */
#include "dictation/controller.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "log.h"
#include "dictation/paste.h"
#include "platform/desktop.h"
#include "platform/keyboard.h"

namespace qorv {

namespace {

constexpr const char* kTarget = "qorv_voice";

// The pill's level meter, shared with the level callback of the current recording.
struct LevelWindow {
    std::mutex mutex;
    // Oldest first: a new level enters at the back and pushes the front one out.
    std::array<float, 12> levels{};
};

// Held in an optional whose presence is itself the "recording" state, so it must be emptied on
// every way out of a recording.
struct Recording {
    Clock::time_point start;
    std::optional<std::uint32_t> key_down_ms;  // the press's own time stamp
    std::uint64_t mode_index = 0;
    // While set, releasing the key does nothing and the next press of a mode key ends the
    // recording.
    bool latched = false;
};

// How long the key was held: by the events' own time stamps when both have one (a busy
// controller thread, or a slow start of the recording, does not lengthen a tap), else from the
// recording's start to now.
Clock::duration held_for(const Recording& r, std::optional<std::uint32_t> key_up_ms,
                         Clock::time_point now) {
    // Across the wrap, a press at 4294967200 and a release at 104 still give 200 ms.
    if (r.key_down_ms && key_up_ms) {
        // Unsigned: the server's millisecond clock wraps around.
        return std::chrono::milliseconds(std::uint32_t(*key_up_ms - *r.key_down_ms));
    }
    return now - r.start;
}

}  // namespace

struct VoiceController::Impl {
    // Calls left empty get the real platform versions. The recorder has no default and is used
    // unchecked, so it must be given; settings, ui, reader and generation may be empty.
    explicit Impl(ControllerDeps d) : d_(std::move(d)) {
        if (!d_.now) d_.now = [] { return Clock::now(); };
        if (!d_.sleep)
            d_.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
        if (!d_.press_ctrl_key)
            d_.press_ctrl_key = [](std::uint32_t vk) { return qorv::press_ctrl_key(vk); };
        if (!d_.window_kind) d_.window_kind = [] { return focused_window_kind(); };
        if (!d_.open_sound_settings)
            d_.open_sound_settings = [] { return platform::open_sound_settings(); };
        if (!d_.key_age) d_.key_age = [](std::uint32_t t) { return platform::key_time_age(t); };
        if (!d_.notice_action) d_.notice_action = std::make_shared<NoticeAction>();
        levels_ = std::make_shared<LevelWindow>();
    }

    void start() {
        if (settings_mic_ready()) open_standby();
    }

    // A failure here counts as the first attempt, so the plan starts at 1 and the next failed try
    // waits the second pause. No stop was logged, so a later success is reported as a plain
    // opening.
    void open_standby() {
        if (auto st = d_.recorder->open_microphone(); !st) {
            qlog::warn(kTarget, "mic open: {}", st.error().chain());
            // Tried again with the pauses: a microphone plugged in later is taken up.
            reopen_ = Reopen{d_.now() + kStreamReopenPauses[0], 1, st.error().chain(), false};
        } else {
            qlog::debug(kTarget, "microphone: standby stream open");
            reopen_.reset();
        }
    }

    // A stream is watched while one should be open: on standby, or during a recording.
    bool stream_watched() { return !quitting_ && (recording_ || settings_mic_ready()); }

    // Tells the loop how long it may sleep before watch_stream has to run; empty means until the
    // next command.
    std::optional<std::chrono::milliseconds> stream_wait() {
        if (!stream_watched()) return std::nullopt;
        if (recording_) return kRecordingWatchEvery;
        if (!reopen_) return kStreamWatchEvery;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(reopen_->at - d_.now());
        // A reopening that is overdue gives 0 and wakes the loop at once. A long pause is cut to
        // the usual interval, and watch_stream then returns early until the time has come.
        return std::clamp(left, std::chrono::milliseconds(0), kStreamWatchEvery);
    }

    // Runs after each command and each timeout, so it must be cheap when nothing is wrong. It
    // plans a reopening if one is needed and, when that is due, tries it in the same pass.
    void watch_stream() {
        if (recording_ && !quitting_) {
            if (!d_.recorder->stream_failed()) return;
            // No return after this: if standby is wanted, the same pass goes on to the standby
            // stream.
            lose_recording();
        }
        // Standby was turned off or the program is quitting, so a planned reopening must not bring
        // the microphone back.
        if (!stream_watched()) {
            reopen_.reset();
            return;
        }
        const char* which = "the standby stream";
        if (!reopen_ && !d_.recorder->is_open()) {
            // None held (closed after a loss, or never opened): opened again with the pauses.
            reopen_ = Reopen{d_.now(), 0, {}, false};
        }
        // With nothing planned by now, a stream is held, and it is left alone unless it reports a
        // failure.
        if (!reopen_) {
            if (!d_.recorder->stream_failed()) return;
            // One that stops again soon after it was opened again goes on with the pauses,
            // quietly: a device that opens but does not work is not reopened every second.
            if (reopened_ && d_.now() - reopened_->at < kStreamSettle) {
                // A stream opened at the first try and stopped soon after waits the first pause;
                // if the next one also stops soon, it waits the second. The index stays on the
                // last pause once the list runs out.
                const std::size_t step =
                    std::min(reopened_->attempts, kStreamReopenPauses.size() - 1);
                reopen_ = Reopen{
                    d_.now() + kStreamReopenPauses[step], reopened_->attempts + 1, {}, false};
                qlog::debug(kTarget, "microphone: {} stopped again", which);
            } else {
                qlog::warn(kTarget, "microphone: {} stopped; opening it again", which);
                // Due at once, so the open below follows in this pass without a pause.
                reopen_ = Reopen{d_.now(), 0, {}, true};
            }
        }
        if (d_.now() < reopen_->at) return;
        if (auto st = d_.recorder->open_microphone(); !st) {
            // Only a changed reason is logged, so a microphone that stays away does not fill the
            // log with the same line at each try.
            if (const std::string err = st.error().chain(); err != reopen_->last_error) {
                qlog::warn(kTarget, "microphone: cannot open it again yet: {}", err);
                reopen_->last_error = err;
            }
            // Taken before the count goes up: the first failed try waits pause 0, the second pause
            // 1, and later ones stay on the last.
            const std::size_t step = std::min(reopen_->attempts, kStreamReopenPauses.size() - 1);
            reopen_->at = d_.now() + kStreamReopenPauses[step];
            ++reopen_->attempts;
        } else {
            if (reopen_->told) {
                qlog::info(kTarget, "microphone: {} is open again", which);
            } else {
                qlog::info(kTarget, "microphone: standby stream open");
            }
            // The count is kept with the time, so that a stop within kStreamSettle goes on from
            // there instead of beginning with the first pause again.
            reopened_ = Reopened{d_.now(), reopen_->attempts};
            reopen_.reset();
        }
    }

    void handle(const ControllerCommand& c) {
        // Read afresh for each command, so a changed setting already applies to the release of a
        // key that is down. Without settings, the key must be held.
        const HotkeyMode hotkey_mode = d_.settings ? d_.settings->dictate_mode() : HotkeyMode::Hold;
        std::visit([&](const auto& v) { on(v, hotkey_mode); }, c);
    }

    bool recording() const { return recording_.has_value(); }

    bool settings_mic_ready() { return d_.settings && d_.settings->mic_ready(); }

    // Moved by each attempt to start a recording and by each cancel, but not by a normal stop or a
    // lost microphone, whose audio is still to be processed.
    void bump_generation() {
        if (d_.generation) d_.generation->fetch_add(1);
    }

    void post_pill(PillState state) {
        if (d_.ui) d_.ui->post_pill_state(state, "", "", "");
    }

    // During a held recording further presses are ignored, so a repeated key or a second mode key
    // cannot restart it. A latched one is ended by any mode key but keeps the mode it was started
    // with.
    void on(const hotkey_event::ModeKeyDown& e, HotkeyMode hotkey_mode) {
        if (quitting_) return;
        if (!recording_) {
            // Delays this thread only; a stamped press is still dated by its own time in
            // pressed_at.
            if (d_.press_late.count() > 0) d_.sleep(d_.press_late);
            start_recording(e.mode, e.time_ms, hotkey_mode);
        } else if (recording_->latched) {
            stop_recording();
        }
    }

    void on(const hotkey_event::ModeKeyUp& e, HotkeyMode hotkey_mode) {
        // Toggle recordings are latched from the start, so their release ends here as well.
        if (!recording_ || recording_->latched) return;
        if (hotkey_mode == HotkeyMode::Automatic &&
            held_for(*recording_, e.time_ms, d_.now()) < kLatchWindow) {
            // A short tap in Automatic turns into a latch; a longer hold ends with the release, as
            // in Hold.
            recording_->latched = true;
            return;
        }
        stop_recording();
    }

    void on(const hotkey_event::Escape&, HotkeyMode) { cancel(); }
    void on(const command::Cancel&, HotkeyMode) { cancel(); }

    void on(const hotkey_event::ReadKey&, HotkeyMode) {
        if (d_.start_read_selection) d_.start_read_selection();
    }

    void on(const hotkey_event::Captured& e, HotkeyMode) {
        // The capture is applied even without a UI; only the refresh and the notice need one.
        const CaptureOutcome outcome =
            d_.settings ? d_.settings->apply_capture(e.slot, e.binding) : CaptureOutcome::NoTarget;
        if (!d_.ui) return;
        d_.ui->refresh_modes_and_hotkeys();
        if (outcome == CaptureOutcome::Conflict) {
            d_.ui->show_modes_notice("Skrót " + format_hotkey_label(e.binding) +
                                     " jest już używany. Wybierz inny.");
        } else {
            // Stored and NoTarget both clear the notice, so an earlier conflict does not stay on
            // the page.
            d_.ui->show_modes_notice("");
        }
    }

    void on(const hotkey_event::CaptureCancelled&, HotkeyMode) {
        if (d_.ui) d_.ui->refresh_modes_and_hotkeys();
    }

    void on(const command::PillAction&, HotkeyMode) {
        // Read before the pill is hidden, so nothing done by hiding it can change which action
        // this click runs.
        const std::string action = d_.notice_action->get();
        post_pill(PillState::Hidden);
        if (action == "undo") {
            d_.sleep(kUndoDelay);
            // Asked after the delay, right before the key is sent, so the answer is about the
            // window that is to receive it.
            const WindowKind kind = d_.window_kind();
            if (kind.terminal) {
                // Ctrl+Z there suspends the running job; the focus moved since the paste.
                qlog::debug(kTarget, "undo: no Ctrl+Z for {}", kind.why);
            } else if (auto st = d_.press_ctrl_key(kVkZ); !st) {
                qlog::error(kTarget, "undo: {}", st.error().chain());
            }
        } else if (action == "sound") {
            // Nothing to open them with: the notice says what to look at by hand.
            if (auto why = d_.open_sound_settings()) {
                qlog::warn(kTarget, "sound settings: {}", *why);
                set_status_notice(*d_.notice_action, d_.ui, notice_check_microphone());
            }
        }
    }

    void on(const command::TogglePause&, HotkeyMode) {
        // Without a reader the pill is told that nothing is paused.
        const bool paused = d_.reader ? d_.reader->toggle_pause() : false;
        if (d_.ui) d_.ui->show_pill_paused(paused);
    }

    void on(const command::MicReady& e, HotkeyMode) {
        if (quitting_) return;
        if (e.on) {
            open_standby();
        } else if (!recording_) {
            // Turned off during a recording, the microphone stays open, as the recording still
            // needs it. Otherwise the planned reopening is dropped together with the stream.
            reopen_.reset();
            d_.recorder->close_microphone();
        }
    }

    void on(const command::Quit& q, HotkeyMode) {
        // Set before anything else: from here on, new presses and MicReady are ignored and the
        // stream is no longer watched.
        quitting_ = true;
        if (recording_) {
            qlog::info(kTarget, "quit: the recording in progress ends and is processed");
            // The recording is handed over before the microphone is closed below.
            stop_recording();
        }
        // A quitting program holds no microphone: a new version that it hands over to takes it.
        reopen_.reset();
        d_.recorder->close_microphone();
        // Signalled last, so whoever waits for it knows that close_microphone has returned.
        if (q.ended) q.ended->set_value();
    }

    // When the key went down on the controller's clock: by its own stamp, however late the
    // press is handled; now when it has none, or one of another clock.
    Clock::time_point pressed_at(std::optional<std::uint32_t> key_down_ms) {
        // Works back from now: a press that is 300 ms old when handled at 10.0 s is dated 9.7 s.
        const Clock::time_point now = d_.now();
        if (!key_down_ms) return now;
        const auto age = d_.key_age(*key_down_ms);
        return age ? now - *age : now;
    }

    void start_recording(std::uint64_t index, std::optional<std::uint32_t> key_down_ms,
                         HotkeyMode hotkey_mode) {
        // Worked out before the slower steps. It is passed to the recorder as the moment of the
        // press, while the pill's timer counts from timer_start below.
        const Clock::time_point pressed = pressed_at(key_down_ms);
        bump_generation();
        if (d_.reader) d_.reader->stop_reading();
        const Clock::time_point timer_start = d_.now();
        {
            std::lock_guard lock(levels_->mutex);
            // Cleared so that the last recording's levels do not scroll through the new meter.
            levels_->levels.fill(0.0f);
        }
        // A stream that stopped by itself is replaced here and now, as on a first start.
        if (d_.recorder->stream_failed())
            qlog::info(kTarget, "microphone: the stream had stopped; opening a new one");
        // Called on standby too, with the stream already open, so it has to accept that.
        if (auto st = d_.recorder->open_microphone(); !st) {
            qlog::error(kTarget, "mic: {}", st.error().chain());
            set_status_notice(*d_.notice_action, d_.ui, notice_mic_silent());
            // recording_ is still empty here, so the release that follows this press does nothing.
            return;
        }
        // The microphone is open now, so a planned reopening is void.
        reopen_.reset();
        // The callback holds its own copies and not the controller, so it touches none of the
        // state that has no lock.
        d_.recorder->begin_recording(
            [levels = levels_, ui = d_.ui, now = d_.now, timer_start](float level) {
                std::array<float, 12> copy;
                {
                    std::lock_guard lock(levels->mutex);
                    // Shifts by one place within the same array; std::copy allows the overlap
                    // because the target begins before the source.
                    std::copy(levels->levels.begin() + 1, levels->levels.end(),
                              levels->levels.begin());
                    levels->levels.back() = level;
                    // Copied out so that the UI is called without the lock.
                    copy = levels->levels;
                }
                const auto secs =
                    std::chrono::duration_cast<std::chrono::seconds>(now() - timer_start).count();
                // Held at 0 before the cast, since a negative count would turn into a huge
                // unsigned one.
                if (ui) ui->show_pill_levels(copy, std::uint64_t(std::max<long long>(secs, 0)));
            },
            pressed);
        // Must be undone on each way out; stop_recording, lose_recording and cancel do so.
        set_recording_active(true);
        if (d_.ui) {
            d_.ui->reset_pill_levels();
            d_.ui->post_pill_state(PillState::Recording, "", "", "");
        }
        // The start is taken after the microphone has opened, so without key stamps a slow opening
        // does not count as holding the key.
        recording_ = Recording{d_.now(), key_down_ms, index, hotkey_mode == HotkeyMode::Toggle};
        qlog::debug(
            kTarget, "recording: mode {} ({} ms after the key's press)", index,
            std::chrono::duration_cast<std::chrono::milliseconds>(d_.now() - pressed).count());
        d_.recorder->start_streaming();
    }

    // Needs a recording in progress; its callers check. The mode is read first because the reset
    // destroys it.
    void stop_recording() {
        const std::uint64_t mode = recording_->mode_index;
        recording_.reset();
        d_.recorder->finish_recording(mode);
        set_recording_active(false);
    }

    // The recording's microphone went away: the pill leaves the recording at once with the
    // notice, and what was heard is kept in the history but not pasted, since the user, still
    // speaking, did not end the dictation and may be anywhere by the time it would arrive.
    void lose_recording() {
        const std::uint64_t mode = recording_->mode_index;
        recording_.reset();
        set_recording_active(false);
        qlog::warn(kTarget,
                   "microphone: lost during the recording; what it heard is kept, not pasted");
        set_status_notice(*d_.notice_action, d_.ui, notice_mic_lost());
        d_.recorder->lose_recording(mode);
    }

    // Ends one thing at a time: the recording if there is one, else the reader's speech. The
    // generation moves and the pill is hidden even when there was nothing to end.
    void cancel() {
        bump_generation();
        if (recording_) {
            set_recording_active(false);
            d_.recorder->discard_recording();
            // The microphone stays open only when standby wants it.
            if (!settings_mic_ready()) d_.recorder->close_microphone();
            recording_.reset();
        } else if (d_.reader && d_.reader->speaking()) {
            d_.reader->stop_reading();
        }
        post_pill(PillState::Hidden);
    }

    struct Reopen {
        // No new try is made before this time.
        Clock::time_point at;
        // Failed tries so far, carried over when a stream stops again soon; also the index of the
        // next pause.
        std::size_t attempts = 0;
        std::string last_error;
        bool told = true;  // its stop was logged, so its end is too
    };
    struct Reopened {
        Clock::time_point at;
        std::size_t attempts = 0;  // the failed opens before it
    };

    ControllerDeps d_;
    std::shared_ptr<LevelWindow> levels_;
    std::optional<Recording> recording_;
    std::optional<Reopen> reopen_;      // a stopped stream waiting to be opened again
    std::optional<Reopened> reopened_;  // the last time one was
    bool quitting_ = false;
};

VoiceController::VoiceController(ControllerDeps deps)
    : impl_(std::make_unique<Impl>(std::move(deps))) {}
VoiceController::~VoiceController() = default;
void VoiceController::start() { impl_->start(); }
void VoiceController::handle(const ControllerCommand& c) { impl_->handle(c); }
bool VoiceController::recording() const { return impl_->recording(); }
std::optional<std::chrono::milliseconds> VoiceController::stream_wait() {
    return impl_->stream_wait();
}
void VoiceController::watch_stream() { impl_->watch_stream(); }

std::string describe(const ControllerCommand& c) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, command::Cancel>)
                return "Cancel";
            else if constexpr (std::is_same_v<T, command::PillAction>)
                return "PillAction";
            else if constexpr (std::is_same_v<T, command::TogglePause>)
                return "TogglePause";
            else if constexpr (std::is_same_v<T, command::Quit>)
                return "Quit";
            else if constexpr (std::is_same_v<T, command::MicReady>) {
                return v.on ? "MicReady(true)" : "MicReady(false)";
            } else {
                // Hotkey events are wrapped back into their own variant and described there. A new
                // command that is no hotkey event will not compile until it has a branch above.
                return describe(HotkeyEvent(v));
            }
        },
        c);
}

// Works because each hotkey event is also an alternative of ControllerCommand; one added only to
// HotkeyEvent breaks the build here.
ControllerCommand to_command(const HotkeyEvent& e) {
    return std::visit([](const auto& v) { return ControllerCommand(v); }, e);
}

// Ends when the hook's channel gives nothing more or when the controller no longer takes commands.
void hotkey_relay_thread(chan::Receiver<HotkeyEvent> hook, chan::Sender<ControllerCommand> out) {
    while (auto e = hook.recv()) {
        if (!out.send(to_command(*e))) return;
    }
}

// All conflicts are looked for before anything is written, so a refused binding leaves the
// settings as they were. A binding already in use gives Conflict even when the slot itself does
// not exist.
CaptureOutcome apply_captured_binding(HotkeySettings& s, std::uint8_t slot, const Binding& b) {
    const bool read_slot = slot == kReadKeySlot;
    if (!read_slot && b == s.read_key) return CaptureOutcome::Conflict;
    for (std::size_t i = 0; i < s.modes.size(); ++i) {
        // The slot being set is skipped, so giving a mode the key it already has is stored and not
        // refused. For slot 2 of three modes, only the first and third are compared.
        if (!read_slot && i + 1 == slot) continue;
        if (s.modes[i] == b) return CaptureOutcome::Conflict;
    }
    if (read_slot) {
        s.read_key = b;
        return CaptureOutcome::Stored;
    }
    // Slots count from 1: with three modes, 1 to 3 are taken, while 0 and 4 have no target.
    if (slot == 0 || std::size_t(slot) - 1 >= s.modes.size()) return CaptureOutcome::NoTarget;
    s.modes[slot - 1] = b;
    // The first mode's key is held twice, and both copies must change together.
    if (slot == 1) s.dictate_key = b;
    return CaptureOutcome::Stored;
}

void run_voice_controller(chan::Receiver<ControllerCommand> commands, ControllerDeps deps) {
    VoiceController c(std::move(deps));
    c.start();
    for (;;) {
        std::optional<ControllerCommand> cmd;
        if (auto wait = c.stream_wait()) {
            cmd = commands.recv_for(*wait);
            // An empty result may be a mere timeout; only a closed channel ends the loop.
            if (!cmd && !commands.connected()) return;
        } else if (!(cmd = commands.recv())) {
            // Reached only when there is no stream to watch, as after Quit, when the loop goes on
            // until the channel closes.
            return;
        }
        if (cmd) c.handle(*cmd);
        // Done after commands as well as timeouts, so a steady run of commands cannot put off the
        // check.
        c.watch_stream();
    }
}

void voice_controller_thread(chan::Receiver<ControllerCommand> commands, ControllerDeps deps) {
    run_voice_controller(std::move(commands), std::move(deps));
}

}  // namespace qorv
