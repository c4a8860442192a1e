#pragma once
// The voice controller's interfaces over the shared state and the microphone of the program.
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "dictation/controller.h"
#include "audio/recorder.h"
#include "dictation/recording_end.h"

namespace qorv {

// `notice_action` of the shared state. Only the known action ids are stored.
class AppNoticeAction final : public NoticeAction {
  public:
    explicit AppNoticeAction(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
    void set(std::string action) override;
    std::string get() const override;

  private:
    std::shared_ptr<AppState> state_;
};

// The settings part the controller reads, and the capture's store, save and table rebuild.
class AppControllerSettings final : public ControllerSettings {
  public:
    explicit AppControllerSettings(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
    HotkeyMode dictate_mode() override;
    bool mic_ready() override;
    CaptureOutcome apply_capture(std::uint8_t slot, const Binding& b) override;

  private:
    std::shared_ptr<AppState> state_;
};

// The reader's flags of the shared state; stopping and pausing the player are the reader's own
// operations, handed in.
class AppReaderPort final : public ReaderPort {
  public:
    AppReaderPort(std::shared_ptr<AppState> state, std::function<void()> stop_reading,
                  std::function<void(bool paused)> pause_player)
        : state_(std::move(state)),
          stop_(std::move(stop_reading)),
          pause_(std::move(pause_player)) {}
    bool speaking() override;
    void stop_reading() override;
    bool toggle_pause() override;

  private:
    std::shared_ptr<AppState> state_;
    std::function<void()> stop_;
    std::function<void(bool)> pause_;
};

// What the end of a worthwhile recording hands on: the processing of the dictation.
using ProcessRecording = std::function<void(EndedRecording recording, std::uint64_t mode)>;
// The streaming recogniser beside a recording: started with the buffer, dropped at the end.
struct StreamingHooks {
    std::function<void(const std::shared_ptr<RecorderBuffer>&)> start;
    std::function<void()> drop;
};

// The program's Microphone as the controller drives it.
class MicrophonePort final : public RecordingPort {
  public:
    MicrophonePort(std::shared_ptr<AppState> state, std::shared_ptr<AudioHost> host,
                   NoticeFn show_notice, ProcessRecording process, StreamingHooks streaming = {});
    Status open_microphone() override;
    void close_microphone() override;
    bool is_open() override { return mic_.is_open(); }
    void begin_recording(std::function<void(float)> on_level,
                         Clock::time_point pressed_at) override;
    void start_streaming() override;
    void finish_recording(std::uint64_t mode) override;
    void lose_recording(std::uint64_t mode) override;
    void discard_recording() override;
    bool stream_failed() override { return mic_.watch_stream(); }

  private:
    // Ends the recording; `show_notice` gets the end's own notices. A recording worth
    // recognising goes on to its processing.
    void end(std::uint64_t mode, bool mic_lost, const NoticeFn& show_notice);

    std::shared_ptr<AppState> state_;
    Microphone mic_;
    NoticeFn show_notice_;
    ProcessRecording process_;
    StreamingHooks streaming_;
};

}  // namespace qorv
