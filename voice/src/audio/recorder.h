#pragma once
// Microphone capture: the default input device becomes one growing list of mono f32 samples
// at 16 kHz. While the microphone is open but no recording runs, the newest sound is kept, and
// a recording starts with the 0.6 s before its key's press (the pre-roll), however late the
// program got to the press; during a recording the loudness is reported.
//
// Threads: the voice controller owns the Microphone and alone opens, closes and begins; the
// audio layer's thread runs the data and error callbacks; the end of a recording takes the
// samples and the streaming worker takes a view of them, all under the RecorderBuffer's lock.
// The recording is held once (a SampleStore): the views share its blocks.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_input.h"
#include "audio/sample_store.h"
#include "error.h"

namespace qorv {

inline constexpr std::uint32_t kCaptureRate = 16000;
inline constexpr std::size_t kPreRollLimit = 9600;  // 0.6 s at 16 kHz
// How late after the press a recording may begin and still start 0.6 s before it (a busy
// machine); the ring keeps this much more than the pre-roll.
inline constexpr std::chrono::milliseconds kPressLateLimit{2400};
inline constexpr std::size_t kPreRollRing =
    kPreRollLimit + std::size_t(kPressLateLimit.count()) * kCaptureRate / 1000;
inline constexpr std::uint64_t kLevelWindow = 533;  // about 33 ms at 16 kHz
inline constexpr int kMaxOutputsPerFrame = 8;

// Receives the loudness level 0..1 on the audio thread, while the buffer's lock is held:
// it must not block and must not touch the RecorderBuffer.
using LevelCallback = std::function<void(float level)>;

// First-in first-out ring of the newest samples; its storage is sized once per open so the
// audio thread never allocates for it.
class SampleRing {
  public:
    void set_limit(std::size_t limit);  // empties the ring
    void clear() { head_ = size_ = 0; }
    void push(float v);
    std::size_t size() const { return size_; }
    std::size_t limit() const { return storage_.size(); }
    std::vector<float> to_vector() const;  // oldest first
    // Calls `f` with each value, oldest first.
    template <typename F>
    void for_each(F f) const {
        for (std::size_t i = 0; i < size_; ++i) f(storage_[(head_ + i) % storage_.size()]);
    }

  private:
    std::vector<float> storage_;
    std::size_t head_ = 0;  // index of the oldest value
    std::size_t size_ = 0;
};

// When the pre-roll's sound came: after each buffer of the stream, the instant and how many
// samples had been put into the pre-roll since the open. Holds the newest 256 (the lateness
// limit's worth at 10 ms buffers); sized once, the audio thread never allocates for it.
class ArrivalLog {
  public:
    using Clock = std::chrono::steady_clock;
    void clear() { size_ = 0; }
    void add(Clock::time_point at, std::uint64_t pushed);
    // The count at the newest arrival no later than `t`; 0 when every arrival kept is later.
    std::uint64_t pushed_by(Clock::time_point t) const;

  private:
    struct Arrival {
        Clock::time_point at;
        std::uint64_t pushed = 0;
    };
    std::array<Arrival, 256> log_{};
    std::size_t next_ = 0;
    std::size_t size_ = 0;
};

// The capture buffer shared by the audio callback, the controller, the streaming worker and
// the end of a recording. Every member is guarded by `mutex`.
struct RecorderBuffer {
    mutable std::mutex mutex;
    SampleRing pre_roll;
    std::uint64_t pre_roll_pushed = 0;  // samples put into the pre-roll since the open
    ArrivalLog arrivals;
    SampleStore samples;
    double step = 1.0;   // device rate / 16000
    double phase = 0.0;  // resampling position carried from frame to frame
    float previous = 0.0f;
    LevelCallback level_callback;
    std::uint64_t level_count = 0;
    float level_sum = 0.0f;
    bool recording = false;
};

// Data callbacks: one input buffer of interleaved values with `channels` values per frame.
// They mix each frame to mono, resample it linearly to 16 kHz (at most eight outputs per
// frame) and store the outputs in the pre-roll or the recording, reporting at most one level
// per call. Hold the buffer's lock for the whole call.
void recorder_data_f32(RecorderBuffer& buffer, std::span<const float> input, std::uint16_t channels,
                       std::uint64_t window = kLevelWindow);
void recorder_data_i16(RecorderBuffer& buffer, std::span<const std::int16_t> input,
                       std::uint16_t channels, std::uint64_t window = kLevelWindow);
void recorder_data_u16(RecorderBuffer& buffer, std::span<const std::uint16_t> input,
                       std::uint16_t channels, std::uint64_t window = kLevelWindow);

// What the controller knows of the open stream's health; written by the audio layer's thread.
struct StreamWatch {
    std::atomic<bool> failed{false};
    // steady_clock nanoseconds of the newest delivered buffer (or of the start).
    std::atomic<std::int64_t> last_data{0};
    std::atomic<bool> delivered{false};     // a buffer came since the open, before any error
    std::atomic<std::uint64_t> buffers{0};  // delivered since the Microphone was made
    std::mutex mutex;
    std::vector<std::string> logged;  // error texts told since the stream last worked
};

// A stream that delivers nothing for this long is taken for lost, as one that reports an error.
inline constexpr std::chrono::milliseconds kStreamSilenceLimit{1000};
// During a recording its buffers are short (10 ms, PortAudio's 40 ms): a device that falls
// silent for half a second is gone, and the user hears of it within a second.
inline constexpr std::chrono::milliseconds kRecordingSilenceLimit{500};
// Before its first buffer a stream has longer: a sound server hands a new stream its first
// fragment only once the source's current block is done (1.3 s for a virtual source here), and
// a stream replaced at one second would never get there.
inline constexpr std::chrono::milliseconds kStreamStartLimit{3000};

// Marks the stream for replacement at the next open, and logs the error at warn the first time
// its text comes since the stream last delivered sound: a device that keeps failing, or a sound
// server that keeps refusing, says so once.
void recorder_error(StreamWatch& watch, std::string_view error);

// The level shown for an RMS value: -55 dB and below give 0, -15 dB and above give 1.
float level_from_rms(float rms);

// The controller's handle of the capture. Not thread-safe: the controller thread alone uses it.
class Microphone {
  public:
    explicit Microphone(std::shared_ptr<AudioHost> host);
    ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    const std::shared_ptr<RecorderBuffer>& buffer() const { return buffer_; }
    bool is_open() const { return stream_ != nullptr; }
    bool stream_failed() const { return watch_->failed.load(); }
    // As stream_failed, and first marks an open stream failed that has delivered nothing for
    // `kStreamSilenceLimit` (a sound server that stopped answering without saying so;
    // `kRecordingSilenceLimit` during a recording), or nothing at all within
    // `kStreamStartLimit` of its open.
    bool watch_stream(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // Waits, at most `limit`, until the open stream has delivered its next buffer: what was
    // said just before a key's release is still on its way in that buffer.
    void wait_for_next_buffer(std::chrono::milliseconds limit);
    // The buffer length asked of the stream, now and of the streams opened later (standby's
    // long ones to start with).
    void set_buffer_time(std::chrono::milliseconds time);

  private:
    friend Status open_microphone(Microphone&);
    friend void close_microphone(Microphone&);

    std::shared_ptr<AudioHost> host_;
    std::unique_ptr<InputStream> stream_;
    std::chrono::milliseconds buffer_time_ = kStandbyBufferTime;
    std::shared_ptr<RecorderBuffer> buffer_;
    std::shared_ptr<StreamWatch> watch_;
};

// Opens the default input device (returns at once while a healthy stream is open, keeping
// the pre-roll). Errors: "no microphone", "unsupported microphone format <name>", or the
// audio layer's text. A failed open leaves no stream; the recorded samples stay.
Status open_microphone(Microphone& mic);

// Stops the capture and empties the pre-roll; the recording's samples stay.
void close_microphone(Microphone& mic);

// Starts a recording: the samples become the pre-roll (oldest first) — the 0.6 s before
// `pressed_at` and all that came after it, or the newest 0.6 s without it — the level window
// restarts and `level` (may be empty) receives the levels from now on. What the stream had not
// yet delivered at the press comes after it, as with a press handled at once.
void begin_recording(
    RecorderBuffer& buffer, LevelCallback level,
    std::optional<std::chrono::steady_clock::time_point> pressed_at = std::nullopt);

// Ends the recording and hands its samples out (may be empty); new input goes to the
// pre-roll again.
SampleView take_samples(RecorderBuffer& buffer);

// The recording's samples so far, sharing the store's blocks (nothing is copied); for the
// streaming worker, which reads while the recording grows.
SampleView recorded_so_far(const RecorderBuffer& buffer);

}  // namespace qorv
