#pragma once
// Voice-activity detection and streaming recognition: while the user speaks, the recording is
// recognised piece by piece, each piece cut just after the end of a speech segment once at
// least 4 s of new sound have piled up; at the end only the rest after the last cut remains.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/asr.h"
#include "speech/detector.h"
#include "channel.h"
#include "audio/sample_store.h"
#include "error.h"

struct SherpaOnnxVoiceActivityDetector;

namespace qorv {

// The engine's silero detector, owned by one thread. Move-only.
class VadApi final : public SpeechDetector {
  public:
    VadApi(VadApi&& other) noexcept;
    VadApi& operator=(VadApi&& other) = delete;
    VadApi(const VadApi&) = delete;
    ~VadApi() override;

    void accept(std::span<const float> samples) override;
    void flush() override;
    std::vector<SpeechSpan> take_segments() override;
    void reset() override;

  private:
    friend Result<VadApi> load_vad_api(const std::filesystem::path&, const std::filesystem::path&);
    VadApi() = default;
    const engine::SherpaApi* api_ = nullptr;
    const SherpaOnnxVoiceActivityDetector* detector_ = nullptr;
    std::string model_path_;
    std::string provider_ = "cpu";
};

// Loads the engine from `engine_folder` and creates a detector for the silero model file.
Result<VadApi> load_vad_api(const std::filesystem::path& engine_folder,
                            const std::filesystem::path& model_path);

inline constexpr std::uint64_t kCutAfterSpeech = 3200;  // 0.2 s after a segment's end
inline constexpr std::uint64_t kMinCut = 64000;         // 4 s of new sound per piece
inline constexpr std::chrono::milliseconds kStreamPoll{120};

// Text of one piece; "" when nothing was recognised (or recognition failed).
using DecodeSegment = std::function<std::string(std::span<const float> samples)>;

// The cut rule, free of threads and clocks: fed with the recording as it grows, it recognises
// each span between cuts exactly once. It reads the recording's own blocks; only the samples
// new to a feed (for the detector) and the piece being recognised are copied, each in one piece.
class StreamCutter {
  public:
    StreamCutter(SpeechDetector& vad, DecodeSegment decode);
    // The recording as it is now (it only ever grows): its samples after consumed() go to the
    // detector in one call; makes at most one cut.
    void feed(const SampleView& recording);
    // The whole recording at its end: the rest after the last cut is recognised and every
    // piece joined.
    std::string finish(const SampleView& whole);

    std::uint64_t consumed() const { return recording_.size(); }
    std::uint64_t decoded() const { return decoded_; }
    const std::vector<std::string>& pieces() const { return pieces_; }

  private:
    std::string decode_range(const SampleView& from, std::uint64_t start, std::uint64_t end);

    SpeechDetector& vad_;
    DecodeSegment decode_;
    SampleView recording_;
    std::vector<float> fresh_;  // the detector's input of one feed
    std::uint64_t decoded_ = 0;
    std::vector<SpeechSpan> segments_;
    std::vector<std::string> pieces_;
};

// The recording's samples so far, taken under the recording buffer's lock.
using ReadRecording = std::function<SampleView()>;

// Body of the thread "voice-streamer": polls every `poll` until the closing message (the whole
// recording) arrives, then replies with the final text; a closed input ends it silently.
// `heard_all` is told when the detector is needed no more (the closing message came), before
// the rest is recognised.
void streaming_worker(chan::Receiver<SampleView> input, chan::Sender<std::string> reply,
                      SpeechDetector& vad, const ReadRecording& read, const DecodeSegment& decode,
                      std::chrono::milliseconds poll = kStreamPoll,
                      const std::function<void()>& heard_all = {});

// The recogniser slot's text of one piece: its lock held for the whole recognition; no
// recogniser or an error gives "".
std::string decode_stream_segment(RecognizerSlot& slot, std::span<const float> samples);

// The two channel ends that travel with a recording.
struct StreamHandle {
    chan::Sender<SampleView> input;     // the closing message: the whole recording
    chan::Receiver<std::string> reply;  // the final text
};

// What the worker of a recording takes from the program: the one detector and how to make it
// should nobody have, and the recogniser. The slots may alias the shared state that owns them,
// which the worker then keeps alive.
struct StreamingParts {
    std::shared_ptr<DetectorSlot> detector;
    MakeDetector make_detector;
    std::shared_ptr<RecognizerSlot> recognizer;
};

// Starts the named, detached worker thread and returns at once: all that takes time (waiting for
// a speech model's recognition to end, for the detector to be made or given back by the
// recording before) happens on the worker, which then reads the recording from its first
// sample. Without a speech model it ends at once, its channels closed; when the closing message
// comes before it has a detector it replies with nothing, so the recording is recognised in one
// pass.
StreamHandle start_streaming(StreamingParts parts, ReadRecording read);

inline constexpr std::chrono::seconds kStreamReplyWait{60};

// The recognised text of a finished dictation: the streaming worker's final text when it
// answers the closing message (the whole untrimmed recording) within `wait` with text that is
// not blank; otherwise one pass over the trimmed samples ("model not loaded" without a model).
// The lock of `slot` is held for the whole pass.
Result<std::string> recognize_dictation(std::optional<StreamHandle> stream, SampleView closing,
                                        const SampleView& trimmed, RecognizerSlot& slot,
                                        std::chrono::milliseconds wait = kStreamReplyWait);

// Calls `f` with the samples of `view` in one piece: its own block when it lies in one, else a
// copy made for the call.
template <typename F>
auto with_contiguous(const SampleView& view, F&& f) {
    const auto spans = view.spans();
    if (spans.size() <= 1) return f(spans.empty() ? std::span<const float>() : spans.front());
    std::vector<float> joined = view.to_vector();
    return f(std::span<const float>(joined));
}

// The pieces in order, joined by one space, each trimmed; a capital that only comes from the
// recogniser starting a new piece is taken back for common Polish words.
std::string join_text_pieces(std::span<const std::string> pieces);

}  // namespace qorv
