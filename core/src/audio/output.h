#pragma once
// The audio output layer seen by the player: output devices, a stream on one of them and play
// queues that mix into it. Queues take mono f32 buffers at any rate and convert them to the
// device's rate and channel count themselves. PortAudio serves the program; TestOutputHost
// (test_output.h) renders on a virtual clock for tests.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace audio {

// Linear-interpolation resampling of a mono buffer from `from` Hz to `to` Hz.
std::vector<float> resample_linear(std::span<const float> in, std::uint32_t from, std::uint32_t to);

// One play queue. Every member is safe to call from any thread; render() runs on the device's
// thread and only takes the queue's own lock.
class PlayQueue {
  public:
    // `on_append` (may be empty) hears of every appended buffer with its converted length.
    PlayQueue(std::uint32_t device_rate, int channels,
              std::function<void(std::size_t frames)> on_append = {});

    // Appends one mono buffer at `rate` (> 0), converted to the device's rate.
    void append(std::span<const float> mono, std::uint32_t rate);
    // Buffers not yet played to their end.
    std::size_t buffers() const;
    // Linear gain, taken as given (the player clamps it).
    void set_volume(float gain);
    void set_paused(bool paused);
    bool paused() const;
    // Drops everything; the queue ends and renders nothing more.
    void stop();
    bool stopped() const;

    // Adds `frames` frames of this queue's sound into `out` (interleaved, the device's channel
    // count), mono copied to every channel.
    void render(float* out, std::size_t frames);

    std::uint32_t device_rate() const { return rate_; }
    int channels() const { return channels_; }

  private:
    const std::uint32_t rate_;
    const int channels_;
    const std::function<void(std::size_t)> on_append_;
    mutable std::mutex mu_;
    std::deque<std::vector<float>> queue_;
    std::size_t pos_ = 0;  // read position in queue_.front()
    float gain_ = 1.0f;
    bool paused_ = false;
    bool stopped_ = false;
};

// An open stream on one device. Destroying it closes the device.
class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // A new queue that mixes into this stream.
    virtual qorv::Result<std::shared_ptr<PlayQueue>> create_queue() = 0;
};

struct OutputDeviceInfo {
    int index = -1;
    std::string name;
};

class OutputHost {
  public:
    virtual ~OutputHost() = default;
    // The system's default output device; none when it has none.
    virtual std::optional<OutputDeviceInfo> default_device() = 0;
    // The active output devices in enumeration order.
    virtual std::vector<OutputDeviceInfo> devices() = 0;
    virtual qorv::Result<std::unique_ptr<OutputStream>> open(const OutputDeviceInfo& device) = 0;
};

// The output of the program: PortAudio's default host API. A failed initialisation shows up
// as a host without devices whose open fails with PortAudio's text.
std::shared_ptr<OutputHost> make_portaudio_output_host();

// Shared by stream implementations: the live queues of one stream, mixed on the device thread.
class Mixer {
  public:
    Mixer(std::uint32_t rate, int channels, std::function<void(std::size_t)> on_append = {})
        : rate_(rate), channels_(channels), on_append_(std::move(on_append)) {}
    std::shared_ptr<PlayQueue> add_queue();
    // Writes `frames` interleaved frames (zeros first, then every live queue added in).
    void render(float* out, std::size_t frames);
    std::uint32_t rate() const { return rate_; }
    int channels() const { return channels_; }

  private:
    const std::uint32_t rate_;
    const int channels_;
    const std::function<void(std::size_t)> on_append_;
    std::mutex mu_;
    std::vector<std::shared_ptr<PlayQueue>> queues_;
};

}  // namespace audio
