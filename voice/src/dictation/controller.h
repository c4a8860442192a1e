#pragma once
// The voice controller: the one place that starts, latches, stops and cancels a recording. It
// runs on the thread "voice-controller" and handles the commands of its channel one at a time;
// devices, settings and the UI are reached through the interfaces below, so tests drive it with
// fakes.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "channel.h"
#include "error.h"
#include "dictation/hotkey.h"
#include "dictation/status_notice.h"
#include "dictation/terminals.h"
#include "records/settings.h"

namespace qorv {

using Clock = std::chrono::steady_clock;

namespace command {
struct Cancel {
    bool operator==(const Cancel&) const = default;
};
struct PillAction {
    bool operator==(const PillAction&) const = default;
};
struct TogglePause {
    bool operator==(const TogglePause&) const = default;
};
struct MicReady {
    bool on = false;
    bool operator==(const MicReady&) const = default;
};
// The program quits: a recording in progress ends as if its key were let go (its dictation is
// processed and stored), no new one starts, and `ended` is told once that is done.
struct Quit {
    std::shared_ptr<std::promise<void>> ended;
    bool operator==(const Quit&) const = default;
};
}  // namespace command

// The first six alternatives are the hook's events, with the same tags.
using ControllerCommand =
    std::variant<hotkey_event::ModeKeyDown, hotkey_event::ModeKeyUp, hotkey_event::Escape,
                 hotkey_event::ReadKey, hotkey_event::Captured, hotkey_event::CaptureCancelled,
                 command::Cancel, command::PillAction, command::TogglePause, command::MicReady,
                 command::Quit>;

std::string describe(const ControllerCommand& c);
ControllerCommand to_command(const HotkeyEvent& e);

// Forwards every hook event into the controller channel; ends when the hook channel has no sender
// left or the controller is gone.
void hotkey_relay_thread(chan::Receiver<HotkeyEvent> hook, chan::Sender<ControllerCommand> out);

// The microphone and the end of a recording. Called on the controller thread only.
class RecordingPort {
  public:
    virtual ~RecordingPort() = default;
    // An open, healthy stream stays in use. The error carries its causes.
    virtual Status open_microphone() = 0;
    virtual void close_microphone() = 0;
    // True while a stream is held, healthy or not.
    virtual bool is_open() = 0;
    // Switches the buffer to recording, from 0.6 s before `pressed_at` on; `on_level` gets the
    // newest level once per device buffer.
    virtual void begin_recording(std::function<void(float)> on_level,
                                 Clock::time_point pressed_at) = 0;
    // Starts the streaming recogniser beside the recording when its models are there.
    virtual void start_streaming() = 0;
    // Hands the recording of mode `mode` to the end-of-recording checks, with the streaming
    // worker; closes the stream unless microphone standby is on.
    virtual void finish_recording(std::uint64_t mode) = 0;
    // The recording of mode `mode` lost its microphone: what it heard goes to the history with
    // its recording, nothing into a window and no notice of its own (the loss was told);
    // closes the stream unless microphone standby is on.
    virtual void lose_recording(std::uint64_t mode) = 0;
    // Drops the streaming worker and the recorded samples.
    virtual void discard_recording() = 0;
    // True when the open stream stopped by itself (the sound server restarted, a headset
    // dropped, the server moved it to a sink's monitor) or has delivered nothing for a second
    // (half a second during a recording, three before its first buffer); the next open
    // replaces it.
    virtual bool stream_failed() { return false; }
};

// The read-aloud side.
class ReaderPort {
  public:
    virtual ~ReaderPort() = default;
    virtual bool speaking() = 0;
    virtual void stop_reading() = 0;
    // Inverts the paused flag, tells a running player, returns the new value.
    virtual bool toggle_pause() = 0;
};

// The hotkey part of the settings, as the capture handling sees it.
struct HotkeySettings {
    std::vector<Binding> modes;  // one per mode, in order
    Binding read_key;
    Binding dictate_key;
};

enum class CaptureOutcome { Stored, Conflict, NoTarget };

// The conflict test and the store of a captured binding for slot `slot` (mode index + 1, or 100
// for the read key). Pure.
CaptureOutcome apply_captured_binding(HotkeySettings& s, std::uint8_t slot, const Binding& b);

// The settings the controller reads; each call takes the settings lock itself.
class ControllerSettings {
  public:
    virtual ~ControllerSettings() = default;
    virtual HotkeyMode dictate_mode() = 0;
    virtual bool mic_ready() = 0;
    // Under the settings lock: `apply_captured_binding`, saving when stored (a failed save is
    // dropped), and `install_hotkey_bindings` from the settings in either case.
    virtual CaptureOutcome apply_capture(std::uint8_t slot, const Binding& b) = 0;
};

// UI updates the controller posts; each call posts to the UI thread.
class ControllerUi : public PillPoster {
  public:
    virtual void reset_pill_levels() = 0;
    virtual void show_pill_levels(const std::array<float, 12>& levels, std::uint64_t seconds) = 0;
    virtual void show_pill_paused(bool paused) = 0;
    // Rebuilds the modes page and the hotkey labels; takes the settings lock itself.
    virtual void refresh_modes_and_hotkeys() = 0;
    virtual void show_modes_notice(const std::string& text) = 0;
};

struct ControllerDeps {
    std::shared_ptr<RecordingPort> recorder;
    std::shared_ptr<ReaderPort> reader;
    std::shared_ptr<ControllerSettings> settings;
    std::shared_ptr<ControllerUi> ui;
    std::shared_ptr<NoticeAction> notice_action;
    // The dictation generation of the shared state.
    std::atomic<std::uint64_t>* generation = nullptr;
    // Starts the read-selection worker.
    std::function<void()> start_read_selection;
    // Synthesized Ctrl+key; defaults to `press_ctrl_key` on a fresh keyboard-input object.
    std::function<Status(std::uint32_t vk)> press_ctrl_key;
    // The focused window's kind, read before an undo; defaults to the platform's.
    std::function<WindowKind()> window_kind;
    // Opens the desktop's sound settings without waiting; why not when nothing could be opened.
    // Defaults to the platform's.
    std::function<std::optional<std::string>()> open_sound_settings;
    // Time, replaceable by tests.
    std::function<Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // How long ago a key event's time stamp was; defaults to the platform's key_time_age.
    std::function<std::optional<std::chrono::milliseconds>(std::uint32_t time_ms)> key_age;
    // A test's stand-in for a busy machine: each press is handled this much late.
    std::chrono::milliseconds press_late{0};
};

// Auto mode: a release sooner than this after the start latches the recording.
inline constexpr std::chrono::milliseconds kLatchWindow{350};
// How often the controller looks at the standby stream: as often as a stream can stay silent
// before it counts as lost, so an idle program wakes for it once a second; during a recording
// often, so a microphone lost is said at once. Then the pauses between attempts to open a
// standby stream again that stopped by itself or never opened (the last one repeats).
inline constexpr std::chrono::milliseconds kStreamWatchEvery{1000};
inline constexpr std::chrono::milliseconds kRecordingWatchEvery{50};
inline constexpr std::array<std::chrono::milliseconds, 4> kStreamReopenPauses{
    std::chrono::milliseconds(500), std::chrono::seconds(1), std::chrono::seconds(2),
    std::chrono::seconds(5)};
// A stream opened again that stops within this time goes on with the pauses where they were.
inline constexpr std::chrono::seconds kStreamSettle{5};
inline constexpr std::chrono::milliseconds kUndoDelay{60};

// The loop's state and its command handling, one command at a time (the controller thread's).
class VoiceController {
  public:
    explicit VoiceController(ControllerDeps deps);
    ~VoiceController();
    VoiceController(const VoiceController&) = delete;
    VoiceController& operator=(const VoiceController&) = delete;
    // Opens the microphone when standby is on.
    void start();
    void handle(const ControllerCommand& command);
    bool recording() const;
    // How long the loop may wait for a command before `watch_stream` is due; nothing while
    // no stream is to be watched (standby off and no recording).
    std::optional<std::chrono::milliseconds> stream_wait();
    // A recording whose stream stopped by itself, or delivers nothing, ends at once as lost:
    // the pill says so and what was heard is kept, not pasted. On standby such a stream, or
    // none (no microphone yet), is opened at once, then after each of `kStreamReopenPauses`
    // until it opens; each new failure is logged once.
    void watch_stream();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The controller loop; returns when every sender of the channel is gone.
void run_voice_controller(chan::Receiver<ControllerCommand> commands, ControllerDeps deps);

// Body of the thread "voice-controller".
void voice_controller_thread(chan::Receiver<ControllerCommand> commands, ControllerDeps deps);

}  // namespace qorv
