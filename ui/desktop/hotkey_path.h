#pragma once
// The hotkey path of the running program: the hook channel, the keyboard hook on "voice-keys",
// the relay, and the voice controller on "voice-controller", with the UI side of the controller
// (pill properties, the modes notice) posted to the UI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel.h"
#include "audio/audio_input.h"
#include "dictation/controller.h"
#include "dictation/controller_ports.h"
#include "dictation/dictations_in_flight.h"
#include "bridge/startup_steps.h"

namespace qorv_ui {

struct HotkeyPathParts {
    // The recording's processing and the streaming recogniser, from their own parts.
    qorv::ProcessRecording process;
    qorv::StreamingHooks streaming;
    // The dictations being processed, which a quit waits for; set with `process`.
    std::shared_ptr<qorv::DictationsInFlight> in_flight;
    // Rebuilds the modes page and the hotkey labels (takes the settings lock itself).
    std::function<void(const WeakWindow& main, const State&)> refresh_modes_and_hotkeys;
    // The reader's stop and the player's pause.
    std::function<void(const State&)> stop_reading;
    std::function<void(const State&, bool paused)> pause_player;
    // Starts the read-selection worker.
    std::function<void(const State&, const WeakWindow& pill)> read_selection;
    // Fills `process` and `streaming` once the controller's pill poster and notice action exist,
    // so that dictations show their states and keep their notice action in the same places.
    std::function<void(HotkeyPathParts& parts, const State&, const WeakWindow& main,
                       std::shared_ptr<qorv::PillPoster> pill,
                       std::shared_ptr<qorv::NoticeAction> notice_action)>
        make_dictation;
    // The microphone's audio host (none: PortAudio's); the synthesized Ctrl+key of the undo and
    // the sound settings of the microphone notice (none: the platform's).
    std::shared_ptr<qorv::AudioHost> audio;
    std::function<qorv::Status(std::uint32_t vk)> press_ctrl_key;
    std::function<std::optional<std::string>()> open_sound_settings;
    // A test's stand-in for a busy machine: the controller handles each press this much late.
    std::chrono::milliseconds press_late{0};
};

// The controller's half of the path: the thread "voice-controller" with its UI side, the port
// the UI callbacks use, the channel the hook's relay feeds and the pill's notice.
struct VoiceControllerLink {
    ControllerPort port;
    chan::Sender<qorv::ControllerCommand> commands;
    std::function<void(const qorv::StatusNotice&)> notify;
};

// Starts the controller thread; an error when it cannot be started.
qorv::Result<VoiceControllerLink> start_voice_controller(const State& state, const WeakWindow& pill,
                                                         const WeakWindow& main,
                                                         const StartupSteps& steps,
                                                         HotkeyPathParts parts);

// Starts the controller, then the keyboard hook on "voice-keys" and its relay; an error when
// the controller thread cannot be started.
qorv::Result<ControllerPort> start_hotkey_path(const State& state, const WeakWindow& pill,
                                               const WeakWindow& main, const StartupSteps& steps,
                                               HotkeyPathParts parts);

// The controller's UI side: pill states through `steps.post_pill_state`, the hotkey refresh
// through `refresh` and the capture notice as main_window's `capture_notice`, all posted to the
// UI thread.
std::shared_ptr<qorv::ControllerUi> make_controller_ui(
    const WeakWindow& pill, const WeakWindow& main, const State& state, const StartupSteps& steps,
    std::function<void(const WeakWindow&, const State&)> refresh);

// The parts as far as they exist: the read-selection worker with the Qt clipboard; stand-ins
// that log for the rest.
HotkeyPathParts default_hotkey_parts(const StartupSteps& steps);

// "m:ss" of the pill's timer.
std::string pill_timer_text(std::uint64_t seconds);

}  // namespace qorv_ui
