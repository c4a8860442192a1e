/*
 * Turns interleaved microphone buffers into mono samples at 16 kHz and hands them over as
 * recordings. open_microphone builds a stream whose data callback mixes and resamples each buffer
 * into a RecorderBuffer, where samples go to a ring while idle and to the recording after
 * begin_recording, until take_samples ends it. The buffer's mutex guards the samples, ring and
 * resampler state between the callback and the callers. A StreamWatch shared with the callbacks
 * carries failure and liveness; once it says failed, open_microphone must run again to replace the
 * stream.
 */
#include "audio/recorder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "log.h"

namespace qorv {

namespace {

constexpr const char* kTarget = "qorv_voice::recorder";

// Expects b.mutex to be held. The level goes out through the parameter, so the callback runs once
// per device buffer at most: if two windows end in one buffer, the second value replaces the
// first.
inline void store(RecorderBuffer& b, float t, std::uint64_t window, std::optional<float>& level) {
    if (!b.recording) {
        b.pre_roll.push(t);
        ++b.pre_roll_pushed;
        return;
    }
    b.samples.push(t);
    b.level_sum += t * t;
    b.level_count += 1;
    if (b.level_count >= window) {
        const float rms = std::sqrt(b.level_sum / static_cast<float>(b.level_count));
        if (b.level_callback) level = level_from_rms(rms);
        b.level_sum = 0.0f;
        b.level_count = 0;
    }
}

// Linear resampler that keeps its state in b between buffers. phase is the place of the next
// output between the previous frame (0) and the current one (1), and step is input frames per
// output. At 48 kHz step is 3, so one frame in three gives a sample; at 8 kHz it is 0.5, and each
// frame after the first gives two.
template <typename T, typename Convert>
void recorder_data(RecorderBuffer& b, std::span<const T> input, std::uint16_t channels,
                   std::uint64_t window, Convert convert) {
    if (channels == 0) return;
    std::lock_guard lock(b.mutex);
    std::optional<float> level;
    const float count = static_cast<float>(channels);
    // The division drops an incomplete frame at the end of the input, so v never reads past it.
    const std::size_t frames = input.size() / channels;
    const T* v = input.data();
    for (std::size_t f = 0; f < frames; ++f, v += channels) {
        float sum = 0.0f;
        for (std::uint16_t c = 0; c < channels; ++c) sum += convert(v[c]);
        const float x = sum / count;
        if (b.phase <= 1.0) {
            int produced = 0;
            while (b.phase <= 1.0) {
                // Positions past the eighth still advance, so a very slow device cannot
                // flood the recording.
                if (produced < kMaxOutputsPerFrame) {
                    store(b, b.previous + static_cast<float>(b.phase) * (x - b.previous), window,
                          level);
                    ++produced;
                }
                b.phase += b.step;
            }
        }
        // The current frame becomes the previous one, so the position moves back by one frame to
        // stay relative to it.
        b.phase -= 1.0;
        b.previous = x;
    }
    // Notes the running total once the whole buffer is in, which lets begin_recording tell how
    // many samples came after a key press. The total counts pushes, not what the ring still holds.
    if (!b.recording) b.arrivals.add(std::chrono::steady_clock::now(), b.pre_roll_pushed);
    // Runs with b.mutex held, so a slow callback delays begin_recording, take_samples and the next
    // buffer.
    if (level && b.level_callback) b.level_callback(*level);
}

}  // namespace

// Allocates the full ring up front, so that push never allocates on the audio thread. Earlier
// contents are lost.
void SampleRing::set_limit(std::size_t limit) {
    storage_.assign(limit, 0.0f);
    clear();
}

// head_ is the oldest value. With a limit of 3 holding 1, 2, 3, pushing 4 overwrites the 1 and
// moves head_ to the 2, so reading from head_ gives 2, 3, 4.
void SampleRing::push(float v) {
    const std::size_t cap = storage_.size();
    if (cap == 0) return;  // a limit of 0 keeps nothing
    if (size_ < cap) {
        storage_[(head_ + size_) % cap] = v;
        ++size_;
    } else {
        storage_[head_] = v;  // the oldest value gives way
        head_ = (head_ + 1) % cap;
    }
}

std::vector<float> SampleRing::to_vector() const {
    std::vector<float> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) out.push_back(storage_[(head_ + i) % storage_.size()]);
    return out;
}

void ArrivalLog::add(Clock::time_point at, std::uint64_t pushed) {
    log_[next_] = Arrival{at, pushed};
    next_ = (next_ + 1) % log_.size();
    size_ = std::min(size_ + 1, log_.size());
}

// Searches from the newest arrival back for the latest one not after t. With no such entry the
// result is 0, which makes the caller count every push as later than t.
std::uint64_t ArrivalLog::pushed_by(Clock::time_point t) const {
    for (std::size_t i = 1; i <= size_; ++i) {
        // Adding the log's size first keeps the unsigned index from wrapping below zero: with 4
        // slots, next_ at 1 and i at 2, the slot is 3.
        const Arrival& a = log_[(next_ + log_.size() - i) % log_.size()];
        if (a.at <= t) return a.pushed;
    }
    return 0;
}

// Maps -55 dB to 0 and -15 dB to 1, clamped outside that range. An rms of 0.01 is -40 dB and gives
// 0.375. The floor of 0.000001 keeps silence from taking the logarithm of 0.
float level_from_rms(float rms) {
    const float db = 20.0f * std::log10(std::max(rms, 0.000001f));
    return std::clamp((db + 55.0f) / 40.0f, 0.0f, 1.0f);
}

void recorder_data_f32(RecorderBuffer& buffer, std::span<const float> input, std::uint16_t channels,
                       std::uint64_t window) {
    recorder_data(buffer, input, channels, window, [](float x) { return x; });
}

// Scales by 32768, so -32768 becomes -1.0, 16384 becomes 0.5 and 32767 stays just under 1.0.
void recorder_data_i16(RecorderBuffer& buffer, std::span<const std::int16_t> input,
                       std::uint16_t channels, std::uint64_t window) {
    recorder_data(buffer, input, channels, window,
                  [](std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); });
}

// Unsigned samples rest at 32768, which is subtracted first: 0 becomes -1.0 and 32768 becomes
// silence.
void recorder_data_u16(RecorderBuffer& buffer, std::span<const std::uint16_t> input,
                       std::uint16_t channels, std::uint64_t window) {
    recorder_data(buffer, input, channels, window, [](std::uint16_t x) {
        return (static_cast<float>(x) - 32768.0f) * (1.0f / 32768.0f);
    });
}

// Logs a given text once until open_microphone clears the list, so a repeating error does not fill
// the log. The failed flag is set on every call, repeated text or not.
void recorder_error(StreamWatch& watch, std::string_view error) {
    {
        std::lock_guard lock(watch.mutex);
        if (std::find(watch.logged.begin(), watch.logged.end(), error) == watch.logged.end()) {
            watch.logged.emplace_back(error);
            qlog::warn(kTarget, "microphone: {}", error);
        }
    }
    // Failed only once it is told: whoever sees the failure finds its cause in the log.
    watch.failed = true;
}

Microphone::Microphone(std::shared_ptr<AudioHost> host)
    : host_(std::move(host)),
      buffer_(std::make_shared<RecorderBuffer>()),
      watch_(std::make_shared<StreamWatch>()) {}

// Ends the stream while the other members still exist, whatever order they are declared in.
Microphone::~Microphone() { stream_.reset(); }

// Returns whether the stream has failed, and declares it failed itself when no data has come for
// too long. The limit depends on the state: one for a stream yet to deliver, one while recording,
// one while idle.
bool Microphone::watch_stream(std::chrono::steady_clock::time_point now) {
    if (!stream_ || watch_->failed.load()) return watch_->failed.load();
    const auto silent =
        now.time_since_epoch() - std::chrono::steady_clock::duration(watch_->last_data.load());
    const bool started = watch_->delivered.load();
    bool recording = false;
    if (started) {
        std::lock_guard lock(buffer_->mutex);
        recording = buffer_->recording;
    }
    const auto limit = !started    ? kStreamStartLimit
                       : recording ? kRecordingSilenceLimit
                                   : kStreamSilenceLimit;
    if (silent >= limit) {
        const std::string ms = std::to_string(limit.count()) + " ms";
        recorder_error(*watch_, started ? "the stream delivered nothing for " + ms
                                        : "the stream delivered nothing in its first " + ms);
    }
    return watch_->failed.load();
}

// Waits for the counter that the data callback raises after storing, so when it changes that
// buffer's samples are already in. Reaching the limit looks the same to the caller as success.
void Microphone::wait_for_next_buffer(std::chrono::milliseconds limit) {
    if (!stream_ || watch_->failed.load()) return;
    const std::uint64_t seen = watch_->buffers.load();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (watch_->buffers.load() == seen && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Kept as well as applied, because open_microphone passes it to the streams it builds later.
void Microphone::set_buffer_time(std::chrono::milliseconds time) {
    buffer_time_ = time;
    if (stream_) stream_->set_buffer_time(time);
}

// Does nothing when a working stream is open. On an error stream_ stays empty, so a later call
// tries again from the start. The recording flag and the recorded samples are not touched, so a
// recording under way continues on the new stream.
Status open_microphone(Microphone& mic) {
    if (mic.stream_ && !mic.watch_->failed.load()) return ok_status();
    // A stream that had worked ends an episode of errors: the next ones are told again.
    if (mic.watch_->delivered.load()) {
        std::lock_guard lock(mic.watch_->mutex);
        mic.watch_->logged.clear();
    }
    // The old stream goes before failed is cleared: its callback shares this watch and would
    // otherwise have its data accepted again.
    mic.stream_.reset();
    mic.watch_->failed.store(false);
    mic.watch_->delivered.store(false);

    auto device = mic.host_->default_input_device();
    if (!device) return device.error();
    if (!*device) return Error("no microphone");
    auto config = (*device)->default_config();
    if (!config) return config.error();
    // A rate of 0 would stall the resampler on the audio thread.
    if (config->sample_rate == 0) return Error("the microphone reports a sample rate of 0");
    if (config->channels == 0) return Error("the microphone reports no channels");

    {
        // Fresh resampler state, since the new device may run at another rate and its first frame
        // must not be interpolated from the old device's last one.
        std::lock_guard lock(mic.buffer_->mutex);
        mic.buffer_->pre_roll.set_limit(kPreRollRing);
        mic.buffer_->pre_roll_pushed = 0;
        mic.buffer_->arrivals.clear();
        mic.buffer_->step = static_cast<double>(config->sample_rate) / 16000.0;
        mic.buffer_->phase = 0.0;
        mic.buffer_->previous = 0.0f;
    }

    const std::uint16_t channels = config->channels;
    std::shared_ptr<RecorderBuffer> buffer = mic.buffer_;
    std::function<void(const void*, std::size_t)> store;
    // n counts samples over all channels, not bytes, as it becomes the length of the typed span.
    // The lambdas own a reference to the buffer, so it outlives any callback that uses it.
    switch (config->format) {
        case SampleFormat::F32:
            store = [buffer, channels](const void* data, std::size_t n) {
                recorder_data_f32(*buffer, {static_cast<const float*>(data), n}, channels,
                                  kLevelWindow);
            };
            break;
        case SampleFormat::I16:
            store = [buffer, channels](const void* data, std::size_t n) {
                recorder_data_i16(*buffer, {static_cast<const std::int16_t*>(data), n}, channels,
                                  kLevelWindow);
            };
            break;
        case SampleFormat::U16:
            store = [buffer, channels](const void* data, std::size_t n) {
                recorder_data_u16(*buffer, {static_cast<const std::uint16_t*>(data), n}, channels,
                                  kLevelWindow);
            };
            break;
        default:
            return Error("unsupported microphone format " +
                         std::string(sample_format_name(config->format)));
    }
    InputCallbacks cb;
    cb.data = [store = std::move(store), watch = mic.watch_](const void* data, std::size_t n) {
        watch->last_data.store(std::chrono::steady_clock::now().time_since_epoch().count());
        // A failed stream's sound is not the microphone's: the server may have moved it to a
        // sink's monitor, which hears what the computer plays.
        if (watch->failed.load()) return;
        watch->delivered.store(true);
        store(data, n);
        watch->buffers.fetch_add(1);
    };
    cb.error = [watch = mic.watch_](std::string_view e) { recorder_error(*watch, e); };

    auto stream = (*device)->build_stream(*config, std::move(cb));
    if (!stream) return stream.error();
    (*stream)->set_buffer_time(mic.buffer_time_);
    // The silence limit counts from the start: a stream that never delivers is lost as well.
    mic.watch_->last_data.store(std::chrono::steady_clock::now().time_since_epoch().count());
    if (auto started = (*stream)->start(); !started)
        return started.error();  // the stream is dropped
    mic.stream_ = std::move(*stream);
    return ok_status();
}

// The stream ends first, or its callback could refill the ring after the clear. Recorded samples
// stay, so take_samples still works afterwards.
void close_microphone(Microphone& mic) {
    mic.stream_.reset();
    std::lock_guard lock(mic.buffer_->mutex);
    mic.buffer_->pre_roll.clear();
    mic.buffer_->arrivals.clear();
}

// Starts a new recording with the end of the pre-roll as its beginning; samples of an earlier
// recording not yet taken are dropped. Without pressed_at just the fixed pre-roll is kept.
void begin_recording(RecorderBuffer& buffer, LevelCallback level,
                     std::optional<std::chrono::steady_clock::time_point> pressed_at) {
    LevelCallback old;
    // The first block is made before the lock: the pre-roll fits in it.
    static_assert(kPreRollRing <= kSampleBlock);
    SampleStore fresh;
    fresh.start();
    {
        std::lock_guard lock(buffer.mutex);
        // What came after the press belongs to the recording as well as the 0.6 s before it.
        std::size_t keep = kPreRollLimit;
        if (pressed_at)
            keep += std::size_t(buffer.pre_roll_pushed - buffer.arrivals.pushed_by(*pressed_at));
        // Skips the oldest values beyond keep. If 0.6 s is 9,600 samples and 3,200 came after the
        // press, keep is 12,800, and a ring holding 15,000 would lose its first 2,200. A ring with
        // less than keep is used whole.
        const std::size_t skip = buffer.pre_roll.size() > keep ? buffer.pre_roll.size() - keep : 0;
        std::size_t i = 0;
        buffer.pre_roll.for_each([&](float v) {
            if (i++ >= skip) fresh.push(v);
        });
        buffer.pre_roll.clear();
        std::swap(fresh, buffer.samples);
        old = std::move(buffer.level_callback);
        buffer.level_callback = std::move(level);
        buffer.level_sum = 0.0f;
        buffer.level_count = 0;
        buffer.recording = true;
    }
    // The previous list and callback are released outside the lock.
}

// Ends the recording and hands over its samples; later sound goes to the pre-roll again. The flag
// and the samples change under one lock, so no buffer falls between them. The old callback is
// destroyed after the lock is released.
SampleView take_samples(RecorderBuffer& buffer) {
    SampleView out;
    LevelCallback old;
    {
        std::lock_guard lock(buffer.mutex);
        buffer.recording = false;
        old = std::move(buffer.level_callback);
        buffer.level_callback = nullptr;
        out = buffer.samples.take();
    }
    return out;
}

// Leaves the recording flag alone, so sound keeps being added after the view is taken.
SampleView recorded_so_far(const RecorderBuffer& buffer) {
    std::lock_guard lock(buffer.mutex);
    return buffer.samples.view();
}

}  // namespace qorv
