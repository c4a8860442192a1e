// The program's audio host: PortAudio's default input device. Where it reaches a sound server
// (ALSA's pulse plugin), the server's own word on the stream's source is watched: a sink's
// monitor is not recorded, at the start or after the server moved the stream there, and a
// stream whose source went away is lost.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/portaudio_system.h"
#include "audio/audio_input.h"
#include "log.h"

namespace qorv {

namespace {

using audio::PortAudioSystem;

Result<PaSampleFormat> to_portaudio(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32:
            return PaSampleFormat{paFloat32};
        case SampleFormat::I16:
            return PaSampleFormat{paInt16};
        case SampleFormat::I32:
            return PaSampleFormat{paInt32};
        case SampleFormat::I8:
            return PaSampleFormat{paInt8};
        case SampleFormat::U8:
            return PaSampleFormat{paUInt8};
        default:
            break;
    }
    return Error(std::string("PortAudio has no sample format ") +
                 std::string(sample_format_name(f)));
}

class PortAudioInput;

// The inputs whose callback thread may be printing PortAudio's ALSA errors. That host keeps a
// stream "running" through the errors of ALSA's pulse plugin once the sound server is gone, and
// says so only on the standard error stream, which the log captures: such a line from a
// stream's own thread is that stream's error.
struct LiveInputs {
    std::mutex mutex;
    std::vector<PortAudioInput*> inputs;
};

LiveInputs& live_inputs() {
    static auto* live = new LiveInputs;  // the capture may call in while statics are torn down
    return *live;
}

void on_library_line(std::string_view line);

class PortAudioInput final : public InputStream {
  public:
    PortAudioInput(std::shared_ptr<PortAudioSystem> sys, InputCallbacks cb, std::size_t channels)
        : sys_(std::move(sys)), cb_(std::move(cb)), channels_(channels) {
        static std::once_flag watching;
        std::call_once(watching, [] { qlog::watch_library_output(on_library_line); });
        std::lock_guard lock(live_inputs().mutex);
        live_inputs().inputs.push_back(this);
    }

    ~PortAudioInput() override {
        server_watch_.reset();  // tells nothing more
        {
            // Left before the close, which may print itself: the watcher must not wait on us.
            std::lock_guard lock(live_inputs().mutex);
            std::erase(live_inputs().inputs, this);
        }
        stopping_ = true;
        if (stream_) {
            auto lock = PortAudioSystem::api_lock();
            Pa_CloseStream(stream_);  // aborts a running stream; no callback runs afterwards
        }
    }

    Status open(PaDeviceIndex device, const InputConfig& config, PaSampleFormat format) {
        auto lock = PortAudioSystem::api_lock();
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        PaStreamParameters in{};
        in.device = device;
        in.channelCount = config.channels;
        in.sampleFormat = format;
        // Buffers of a set length, not the layer's low-latency default: a microphone waiting
        // in standby would otherwise wake the program hundreds of times a second.
        const double seconds = std::chrono::duration<double>(kCaptureBufferTime).count();
        in.suggestedLatency = std::max(seconds, info ? info->defaultLowInputLatency : 0.0);
        const auto frames_per =
            static_cast<unsigned long>(std::lround(config.sample_rate * seconds));
        in.hostApiSpecificStreamInfo = nullptr;
        PaError err = Pa_OpenStream(&stream_, &in, nullptr, config.sample_rate, frames_per,
                                    paNoFlag, &on_audio, this);
        if (err != paNoError) {
            stream_ = nullptr;
            return Error(audio::portaudio_error_text(err));
        }
        err = Pa_SetStreamFinishedCallback(stream_, &on_finished);
        if (err != paNoError) return Error(audio::portaudio_error_text(err));
        return ok_status();
    }

    Status start() override {
        {
            auto lock = PortAudioSystem::api_lock();
            const PaError err = Pa_StartStream(stream_);
            if (err != paNoError) return Error(audio::portaudio_error_text(err));
        }
        // The plugin's stream exists on the server now; a failed start drops ours.
        auto watch = watch_own_recordings([this](const std::string& why) {
            lost_ = true;
            if (!stopping_ && !reported_.exchange(true) && cb_.error) cb_.error(why);
        });
        if (!watch) return watch.error();
        server_watch_ = std::move(*watch);
        return ok_status();
    }

    // A line PortAudio printed on this thread: this stream's error if the thread is ours.
    void library_line(std::thread::id thread, std::string_view line) {
        if (thread != callback_thread_.load() || stopping_ || reported_.exchange(true)) return;
        if (cb_.error) cb_.error("PortAudio: " + std::string(line));
    }

  private:
    static int on_audio(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioInput*>(user);
        self->callback_thread_.store(std::this_thread::get_id());
        // Once the server records a monitor or another source in its place, what comes is not
        // the user's microphone.
        if (self->lost_) return paContinue;
        if (input && frames > 0 && self->cb_.data) self->cb_.data(input, frames * self->channels_);
        return paContinue;
    }

    // The stream went inactive: on our own close that is expected, otherwise the device failed.
    static void on_finished(void* user) {
        auto* self = static_cast<PortAudioInput*>(user);
        if (!self->stopping_ && self->cb_.error) self->cb_.error("the input stream stopped");
    }

    std::shared_ptr<PortAudioSystem> sys_;
    InputCallbacks cb_;
    std::size_t channels_;
    PaStream* stream_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> reported_{false};
    std::atomic<bool> lost_{false};
    std::atomic<std::thread::id> callback_thread_{};
    std::unique_ptr<OwnRecordingsWatch> server_watch_;
};

void on_library_line(std::string_view line) {
    if (line.find("pa_linux_alsa.c") == std::string_view::npos) return;
    const auto thread = std::this_thread::get_id();
    std::lock_guard lock(live_inputs().mutex);
    for (PortAudioInput* input : live_inputs().inputs) input->library_line(thread, line);
}

class PortAudioDevice final : public InputDevice {
  public:
    PortAudioDevice(std::shared_ptr<PortAudioSystem> sys, PaDeviceIndex index)
        : sys_(std::move(sys)), index_(index) {}

    Result<InputConfig> default_config() override {
        auto lock = PortAudioSystem::api_lock();
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info) return Error("the input device gives no information");
        if (info->maxInputChannels < 1) return Error("the input device has no input channels");
        if (!(info->defaultSampleRate >= 1.0) || info->defaultSampleRate > 1e6)
            return Error("the input device gives no default sample rate");
        InputConfig c;
        c.sample_rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
        // PortAudio names no default channel count; a mixer device may offer dozens of
        // channels of which only the first two carry the microphone.
        c.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
        // PortAudio converts to the format asked for; float needs no conversion of ours.
        c.format = SampleFormat::F32;
        return c;
    }

    Result<std::unique_ptr<InputStream>> build_stream(const InputConfig& config,
                                                      InputCallbacks callbacks) override {
        auto format = to_portaudio(config.format);
        if (!format) return format.error();
        auto stream = std::make_unique<PortAudioInput>(sys_, std::move(callbacks), config.channels);
        if (auto s = stream->open(index_, config, *format); !s) return s.error();
        return std::unique_ptr<InputStream>(std::move(stream));
    }

  private:
    std::shared_ptr<PortAudioSystem> sys_;
    PaDeviceIndex index_;
};

class PortAudioHost final : public AudioHost {
  public:
    Result<std::unique_ptr<InputDevice>> default_input_device() override {
        // A fresh reference per open: when nothing else holds PortAudio, it is initialised
        // again and sees a microphone plugged in meanwhile.
        auto acquired = PortAudioSystem::acquire();
        if (auto* e = std::get_if<std::string>(&acquired)) return Error(*e);
        auto sys = std::get<std::shared_ptr<PortAudioSystem>>(std::move(acquired));
        PaDeviceIndex index;
        {
            auto lock = PortAudioSystem::api_lock();
            index = Pa_GetDefaultInputDevice();
        }
        if (index == paNoDevice) return std::unique_ptr<InputDevice>();
        return std::unique_ptr<InputDevice>(
            std::make_unique<PortAudioDevice>(std::move(sys), index));
    }
};

}  // namespace

std::shared_ptr<AudioHost> make_portaudio_host() { return std::make_shared<PortAudioHost>(); }

}  // namespace qorv
