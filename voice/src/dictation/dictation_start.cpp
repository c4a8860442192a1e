/*
 * Keeps at most one streaming worker beside the current recording and hands both to a new
 * processing thread when the recording ends. The worker's handle is started, dropped or moved into
 * the job under one lock, and the hooks share ownership of the starter.
 */
#include "dictation/dictation_start.h"

#include "speech/asr_state.h"

namespace qorv {

DictationStarter::DictationStarter(std::shared_ptr<AppState> app,
                                   std::shared_ptr<const DictationPorts> ports)
    : app_(std::move(app)), ports_(std::move(ports)) {}

void DictationStarter::start_streaming(const std::shared_ptr<RecorderBuffer>& buffer) {
    drop_streaming();
    std::optional<StreamHandle> handle = start_recording_stream(app_, buffer);
    std::lock_guard lock(mutex_);
    stream_ = std::move(handle);
}

void DictationStarter::drop_streaming() {
    // Declared before the lock, so it is destroyed after the lock is released: the old worker's
    // handle goes away outside the mutex.
    std::optional<StreamHandle> old;
    std::lock_guard lock(mutex_);
    old = std::move(stream_);
    stream_.reset();
}

void DictationStarter::process(EndedRecording recording, std::uint64_t mode) {
    std::optional<StreamHandle> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
        // A moved-from optional still counts as full, hence the reset.
        stream_.reset();
    }
    DictationJob job;
    job.mode_index = mode;
    job.samples = std::move(recording.trimmed);
    // Read at the hand-off, so a later change of the generation marks this job as stale.
    job.generation = app_->dictation_generation.load();
    job.mic_lost = recording.mic_lost;
    if (stream) {
        job.stream = std::move(stream);
        job.closing = std::move(recording.untrimmed);
    }
    spawn_process_dictation(app_, ports_, std::move(job));
}

StreamingHooks DictationStarter::streaming_hooks(const std::shared_ptr<DictationStarter>& starter) {
    return {[starter](const std::shared_ptr<RecorderBuffer>& b) { starter->start_streaming(b); },
            [starter] { starter->drop_streaming(); }};
}

ProcessRecording DictationStarter::process_hook(const std::shared_ptr<DictationStarter>& starter) {
    return
        [starter](EndedRecording r, std::uint64_t mode) { starter->process(std::move(r), mode); };
}

}  // namespace qorv
