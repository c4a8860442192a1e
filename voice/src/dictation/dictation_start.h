#pragma once
// Between the microphone port of the voice controller and the processing of a dictation: the
// streaming worker beside the current recording (when the detector model is there and a speech
// model is loaded) and the hand-off of each recording worth recognising to its own thread.
// The controller thread calls all three; the lock only guards against a misuse from elsewhere.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app_state.h"
#include "dictation/controller_ports.h"
#include "dictation/dictation.h"
#include "audio/recorder.h"
#include "dictation/recording_end.h"
#include "speech/streaming.h"

namespace qorv {

class DictationStarter {
  public:
    DictationStarter(std::shared_ptr<AppState> app, std::shared_ptr<const DictationPorts> ports);

    // At the start of a recording (start_recording_stream).
    void start_streaming(const std::shared_ptr<RecorderBuffer>& buffer);
    // The recording was dropped or not worth recognising: the worker ends.
    void drop_streaming();
    // Reads the dictation generation and starts process_dictation on a new thread, with the
    // worker's channels and the untrimmed recording as its closing message.
    void process(EndedRecording recording, std::uint64_t mode);

    // The two hooks of the microphone port over one starter.
    static StreamingHooks streaming_hooks(const std::shared_ptr<DictationStarter>& starter);
    static ProcessRecording process_hook(const std::shared_ptr<DictationStarter>& starter);

  private:
    std::shared_ptr<AppState> app_;
    std::shared_ptr<const DictationPorts> ports_;
    std::mutex mutex_;
    std::optional<StreamHandle> stream_;
};

}  // namespace qorv
