/*
 * Wires the voice controller to the desktop and starts the threads around it. Keyboard events go
 * through one channel to a relay thread, which passes them into the controller's command channel;
 * the port given to the UI sends into that same channel. The controller acts through its deps:
 * recorder, reader, settings and a poster that shows its state in the pill and the main window.
 * The parts supply the replaceable pieces, and dictation must be connected to them before the
 * recorder is built from them. At quit the port waits, within one time limit, for the controller
 * and then for the dictations in flight.
 */
#include "desktop/hotkey_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "audio/audio_input.h"
#include "desktop/clipboard_qt.h"
#include "desktop/dictation_parts.h"
#include "desktop/pill_control.h"
#include "reader/read_selection.h"
#include "reader/reader.h"
#include "dictation/controller.h"
#include "dictation/hotkey.h"
#include "dictation/paste.h"
#include "log.h"
#include "platform/keyboard.h"
#include "base/threads.h"

namespace qorv_ui {
namespace {

// Lets the controller show things without touching a window itself: property changes and the
// delayed hide are posted, and pill states go through the start-up step. It keeps weak windows and
// its own copies of the callbacks, and an empty callback is skipped.
class UiControllerPoster final : public qorv::ControllerUi {
  public:
    UiControllerPoster(WeakWindow pill, WeakWindow main, State state, const StartupSteps& steps,
                       std::function<void(const WeakWindow&, const State&)> refresh)
        : pill_(std::move(pill)),
          main_(std::move(main)),
          state_(std::move(state)),
          post_pill_(steps.post_pill_state),
          refresh_(std::move(refresh)) {}

    void post_pill_state(qorv::PillState state, const std::string& text, const std::string& model,
                         const std::string& label) override {
        if (post_pill_) post_pill_(pill_, state, text, model, label);
    }
    // No delay is made here. The pill's state is read inside the posted task, not before it, so a
    // recording that has begun in the meantime is left on screen; only a finished paste or a
    // notice is hidden. The task captures copies instead of this, so it does not need the poster
    // to be alive when it runs.
    void hide_pill_after_delay() override {
        auto post = post_pill_;
        WeakWindow pill = pill_;
        post_to_ui([pill, post] {
            const qorv::PillState st = shown_pill_state(pill);
            if ((st == qorv::PillState::Pasted || st == qorv::PillState::Notice) && post) {
                post(pill, qorv::PillState::Hidden, "", "", "");
            }
        });
    }
    void reset_pill_levels() override {
        QVariantList zeros;
        // Twelve zeros, the same count that show_pill_levels sends, so the pill gets a list of the
        // same length in both cases.
        for (int i = 0; i < 12; ++i) zeros.push_back(0.0);
        post_property(pill_, "pill_timer_text", QStringLiteral("0:00"));
        post_property(pill_, "pill_levels", zeros);
    }
    void show_pill_levels(const std::array<float, 12>& levels, std::uint64_t seconds) override {
        QVariantList l;
        for (float v : levels) l.push_back(double(v));
        post_property(pill_, "pill_levels", l);
        post_property(pill_, "pill_timer_text", QString::fromStdString(pill_timer_text(seconds)));
    }
    void show_pill_paused(bool paused) override { post_property(pill_, "pill_paused", paused); }
    void refresh_modes_and_hotkeys() override {
        if (refresh_) refresh_(main_, state_);
    }
    void show_modes_notice(const std::string& text) override {
        post_property(main_, "capture_notice", QString::fromStdString(text));
    }

  private:
    WeakWindow pill_, main_;
    State state_;
    std::function<void(const WeakWindow&, qorv::PillState, std::string, std::string, std::string)>
        post_pill_;
    std::function<void(const WeakWindow&, const State&)> refresh_;
};

}  // namespace

std::shared_ptr<qorv::ControllerUi> make_controller_ui(
    const WeakWindow& pill, const WeakWindow& main, const State& state, const StartupSteps& steps,
    std::function<void(const WeakWindow&, const State&)> refresh) {
    return std::make_shared<UiControllerPoster>(pill, main, state, steps, std::move(refresh));
}

// How a reading shows itself in the pill.
static qorv::ReaderUi reading_pill(
    const WeakWindow& pill,
    const std::function<void(const WeakWindow&, qorv::PillState, std::string, std::string,
                             std::string)>& post) {
    qorv::ReaderUi ui;
    // The reader gives the action before the third text, while the pill step takes the action
    // last, so the two change places here. Passing them straight through would put the action in
    // the slot of the model.
    ui.post_pill_state = [pill, post](qorv::PillState state, const std::string& text,
                                      const std::string& action, const std::string& third) {
        if (post) post(pill, state, text, third, action);
    };
    ui.set_pill_volume = [pill](float volume) {
        post_property(pill, "pill_volume", QVariant(static_cast<double>(volume)));
    };
    // Until the pill's own slide exists: hidden at once, and only while it still shows reading.
    ui.hide_pill_if_reading = [pill, post] {
        post_to_ui([pill, post] {
            if (shown_pill_state(pill) == qorv::PillState::Reading && post)
                post(pill, qorv::PillState::Hidden, "", "", "");
        });
    };
    return ui;
}

// Fills the parts from the start-up steps, copying the callbacks so that the steps need not
// outlive this call. Fields not set here keep their defaults; process, streaming and in_flight
// come later, when make_dictation runs.
HotkeyPathParts default_hotkey_parts(const StartupSteps& steps) {
    HotkeyPathParts p;
    p.stop_reading = steps.stop_reading;
    p.refresh_modes_and_hotkeys = steps.refresh_modes_and_hotkeys;
    p.make_dictation = [steps](HotkeyPathParts& parts, const State& state, const WeakWindow& main,
                               std::shared_ptr<qorv::PillPoster> pill,
                               std::shared_ptr<qorv::NoticeAction> notice_action) {
        connect_dictation(parts, state, main, std::move(pill), std::move(notice_action), steps);
    };
    p.pause_player = [](const State& state, bool paused) {
        if (state) qorv::send_pause(state->reader_state, paused);
    };
    auto post_pill = steps.post_pill_state;
    auto stop = steps.stop_reading;
    p.read_selection = [post_pill, stop](const State& state, const WeakWindow& pill) {
        // Runs on a worker, so the caller does not wait for the clipboard or for the speech.
        qorv::spawn_worker([state, pill, post_pill, stop] {
            qorv::PasteEnv env;
            env.clipboard = make_qt_clipboard();
            env.primary = make_qt_primary_selection();
            qorv::ReadSelectionDeps d;
            d.speaking = [state] { return state->reader_state.speaking.load(); };
            d.stop_reading = [state, stop] {
                if (stop) stop(state);
            };
            // Read when asked, not when the worker starts, so a setting changed in between counts.
            // The value is copied out within one expression, and the lock is not kept afterwards.
            d.interrupt = [state] { return state->settings.lock()->reader.interrupt; };
            d.copy_selection = [env] { return qorv::copy_selection(env); };
            d.speak = [state, pill, post_pill](const std::string& text) {
                qorv::ReaderUi ui = reading_pill(pill, post_pill);
                ui.tell = [pill, state](const std::string& t) { show_pill_notice(pill, state, t); };
                // The reader gets a function instead of a copy of the settings, and takes the lock
                // only for the moment of each call.
                qorv::tts_speak(
                    state->reader_state, [state] { return state->settings.lock()->reader; }, ui,
                    text);
            };
            // Hides the pill whatever it shows, unlike hide_pill_if_reading, which checks the
            // state first.
            d.hide_pill = [pill, post_pill] {
                if (post_pill) post_pill(pill, qorv::PillState::Hidden, "", "", "");
            };
            qorv::read_selection_thread(d);
        });
    };
    return p;
}

// Minutes are not split into hours and seconds have two digits: 75 gives "1:15", 3600 gives
// "60:00".
std::string pill_timer_text(std::uint64_t seconds) {
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// Starts the controller thread and returns the ways to reach it: the port for the UI, the command
// sender for the relay and the notice function for the keyboard hook. If the thread cannot be
// started, the error is returned and there is no link.
qorv::Result<VoiceControllerLink> start_voice_controller(const State& state, const WeakWindow& pill,
                                                         const WeakWindow& main,
                                                         const StartupSteps& steps,
                                                         HotkeyPathParts parts) {
    auto [cmd_tx, cmd_rx] = chan::unbounded<qorv::ControllerCommand>();

    auto ui = make_controller_ui(pill, main, state, steps, parts.refresh_modes_and_hotkeys);
    auto notice_action = std::make_shared<qorv::AppNoticeAction>(state);
    auto notify = [notice_action, ui](const qorv::StatusNotice& n) {
        qorv::set_status_notice(*notice_action, ui, n);
    };
    // Must come before the recorder is made and before the port is filled: this call sets process,
    // streaming and in_flight in the parts, and they are copied from there below. Done later, the
    // recorder would get empty hooks and the quit would have no dictations to wait for.
    if (parts.make_dictation) parts.make_dictation(parts, state, main, ui, notice_action);

    qorv::ControllerDeps deps;
    // A host given in the parts takes the place of the default one. The notice's texts are copied
    // into strings of their own before they are passed on.
    deps.recorder = std::make_shared<qorv::MicrophonePort>(
        state, parts.audio ? parts.audio : qorv::make_default_audio_host(),
        [notify](const qorv::RecorderNotice& n) {
            notify(
                {std::string(n.text), std::string(n.action_id), std::string(n.action_label), n.ms});
        },
        parts.process, parts.streaming);
    deps.reader = std::make_shared<qorv::AppReaderPort>(
        state,
        [state, stop = parts.stop_reading] {
            if (stop) stop(state);
        },
        [state, pause = parts.pause_player](bool p) {
            if (pause) pause(state, p);
        });
    deps.settings = std::make_shared<qorv::AppControllerSettings>(state);
    deps.ui = ui;
    deps.notice_action = notice_action;
    // A bare pointer into the state, so the state must outlive the controller thread.
    deps.generation = &state->dictation_generation;
    deps.start_read_selection = [state, pill, read = parts.read_selection] {
        if (read) read(state, pill);
    };
    deps.press_ctrl_key = parts.press_ctrl_key;
    deps.open_sound_settings = parts.open_sound_settings;
    deps.press_late = parts.press_late;

    // Held by a shared pointer so that the lambda can be copied whatever the receiver allows. The
    // thread moves the receiver out, so the lambda is good for a single run.
    auto controller_rx =
        std::make_shared<chan::Receiver<qorv::ControllerCommand>>(std::move(cmd_rx));
    if (auto st = qorv::try_spawn_thread(qorv::kThreadController,
                                         [controller_rx, deps] {
                                             qorv::voice_controller_thread(
                                                 std::move(*controller_rx), deps);
                                         });
        !st) {
        return st.error().context("voice controller");
    }

    VoiceControllerLink link;
    link.port.cancel = [cmd_tx] { cmd_tx.send(qorv::command::Cancel{}); };
    link.port.pill_action = [cmd_tx] { cmd_tx.send(qorv::command::PillAction{}); };
    link.port.toggle_pause = [cmd_tx] { cmd_tx.send(qorv::command::TogglePause{}); };
    link.port.mic_ready = [cmd_tx](bool on) { cmd_tx.send(qorv::command::MicReady{on}); };
    link.port.read_key = [cmd_tx] { cmd_tx.send(qorv::hotkey_event::ReadKey{}); };
    // Ends the dictations within one limit for both waits, measured on the steady clock so that a
    // change of the system time does not stretch or cut it. It blocks the calling thread for up to
    // about that long.
    link.port.finish_dictations = [cmd_tx,
                                   in_flight = parts.in_flight](std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        if (in_flight) in_flight->begin_quit();
        // A paste still waiting (for the user's hand, for the window to ask for the text) gives
        // up now: with the event loop over, our text is no longer served. The quit puts the
        // user's selections back, and the dictation goes to the history.
        qorv::stop_pastes();
        // The controller hands a recording in progress to its processing first.
        auto ended = std::make_shared<std::promise<void>>();
        auto handed = ended->get_future();
        // When the command cannot be sent, nobody would answer, so the wait is skipped. The
        // promise is shared with the command, so a controller that answers after the limit still
        // has a valid one to set.
        if (cmd_tx.send(qorv::command::Quit{ended}) &&
            handed.wait_until(until) != std::future_status::ready)
            qlog::warn("qorv_voice", "quit: the voice controller did not answer in time");
        if (!in_flight) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // The dictations get what the controller left over: with a limit of 5000 ms and an answer
        // after 1200 ms, about 3800 ms. If the limit is already used up, the difference can be
        // negative and is raised to 0.
        if (const std::size_t kept =
                in_flight->finish(std::max(left, std::chrono::milliseconds(0))))
            qlog::warn("qorv_voice", "quit: {} dictation(s) did not finish in time", kept);
    };
    link.commands = cmd_tx;
    link.notify = notify;
    return link;
}

// Starts the controller first and the keyboard hook after it, since the hook's notices and the
// relay both need the link. A controller that fails to start ends the call with its error, before
// any of the other threads exists.
qorv::Result<ControllerPort> start_hotkey_path(const State& state, const WeakWindow& pill,
                                               const WeakWindow& main, const StartupSteps& steps,
                                               HotkeyPathParts parts) {
    auto [hook_tx, hook_rx] = chan::unbounded<qorv::HotkeyEvent>();
    qorv::set_hook_sender(hook_tx);
    // Lets go of the local sender, so this function does not itself keep the hook channel open.
    hook_tx = {};
    auto link = start_voice_controller(state, pill, main, steps, std::move(parts));
    if (!link) return link.error();

    // The hook lives as long as the process, and is never destroyed: "voice-keys" is detached
    // and may still be inside it while static objects are torn down at exit.
    static platform::KeyboardHook* hook = platform::make_keyboard_hook().release();
    // A failure here is logged, not returned: without the keyboard hook the port still reaches the
    // controller, so dictation can be run from the UI. The hotkeys are marked settled here because
    // the hook thread will not run.
    if (auto st = qorv::try_spawn_thread(
            qorv::kThreadKeys,
            [notify = link->notify] { qorv::keyboard_hook_thread(*hook, notify); });
        !st) {
        qlog::error("qorv_voice::hotkey", "keyboard hook failed: {}", st.error().chain());
        qorv::mark_hotkeys_settled();
    }
    auto relay_rx = std::make_shared<chan::Receiver<qorv::HotkeyEvent>>(std::move(hook_rx));
    // Brings hotkeys into the queue that the port's commands use, so the controller has a single
    // channel to read.
    qorv::spawn_thread({}, [relay_rx, cmd_tx = link->commands] {
        qorv::hotkey_relay_thread(std::move(*relay_rx), cmd_tx);
    });
    return link->port;
}

}  // namespace qorv_ui
