// The program's audio output: PortAudio streams in f32 at the device's own rate, fed by a Mixer.
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "audio/output.h"
#include "audio/portaudio_system.h"

namespace audio {

namespace {

// The audio callback holds a raw pointer to this object, so it must stay at one address from
// open() until it is destroyed.
class PortAudioOutput final : public OutputStream {
  public:
    PortAudioOutput(std::shared_ptr<PortAudioSystem> sys, std::uint32_t rate, int channels)
        : sys_(std::move(sys)), mixer_(rate, channels) {}

    // Closing in the destructor body ends the callback while mixer_ is still alive; the members
    // are destroyed only after that.
    ~PortAudioOutput() override {
        if (stream_) {
            auto lock = PortAudioSystem::api_lock();
            Pa_CloseStream(stream_);  // aborts; no callback runs afterwards
        }
    }

    // A failed open clears stream_, so the destructor has nothing to close. A failed start keeps
    // it, so the destructor still closes the stream that was opened.
    qorv::Status open(PaDeviceIndex device, double latency) {
        auto lock = PortAudioSystem::api_lock();
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = mixer_.channels();
        out.sampleFormat = paFloat32;
        out.suggestedLatency = latency;
        PaError err = Pa_OpenStream(&stream_, nullptr, &out, mixer_.rate(),
                                    paFramesPerBufferUnspecified, paNoFlag, &on_audio, this);
        if (err != paNoError) {
            stream_ = nullptr;
            return qorv::Error(portaudio_error_text(err));
        }
        err = Pa_StartStream(stream_);
        if (err != paNoError) return qorv::Error(portaudio_error_text(err));
        return qorv::ok_status();
    }

    qorv::Result<std::shared_ptr<PlayQueue>> create_queue() override { return mixer_.add_queue(); }

  private:
    // Runs on PortAudio's thread and takes no api lock. The frame count may differ from call to
    // call, since open() asks for no fixed block size.
    static int on_audio(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioOutput*>(user);
        if (output) self->mixer_.render(static_cast<float*>(output), frames);
        return paContinue;
    }

    // Declared first and so destroyed last: this reference keeps the library initialised until the
    // stream is closed and the mixer is gone.
    std::shared_ptr<PortAudioSystem> sys_;
    Mixer mixer_;
    PaStream* stream_ = nullptr;
};

class PortAudioOutputHost final : public OutputHost {
  public:
    // Here and in devices(), sys is declared before the lock so that the lock is released first.
    // The other order could deadlock: dropping the last reference runs ~PortAudioSystem, which
    // takes the same non-recursive mutex.
    std::optional<OutputDeviceInfo> default_device() override {
        auto sys = PortAudioSystem::acquire();
        if (!std::holds_alternative<std::shared_ptr<PortAudioSystem>>(sys)) return std::nullopt;
        auto lock = PortAudioSystem::api_lock();
        const PaDeviceIndex d = Pa_GetDefaultOutputDevice();
        if (d == paNoDevice) return std::nullopt;
        return describe(d);
    }

    std::vector<OutputDeviceInfo> devices() override {
        std::vector<OutputDeviceInfo> list;
        auto sys = PortAudioSystem::acquire();
        if (!std::holds_alternative<std::shared_ptr<PortAudioSystem>>(sys)) return list;
        auto lock = PortAudioSystem::api_lock();
        // A negative count is a PortAudio error code; the loop then runs zero times and the list
        // stays empty.
        const PaDeviceIndex n = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < n; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && info->maxOutputChannels > 0) list.push_back(describe(i));
        }
        return list;
    }

    qorv::Result<std::unique_ptr<OutputStream>> open(const OutputDeviceInfo& device) override {
        auto sys = PortAudioSystem::acquire();
        if (auto* e = std::get_if<std::string>(&sys)) return qorv::Error(*e);
        auto system = std::get<std::shared_ptr<PortAudioSystem>>(sys);
        std::uint32_t rate = 0;
        int channels = 0;
        double latency = 0.05;
        {
            // This scope frees the api lock before stream->open() takes it again; holding it
            // across that call would deadlock.
            auto lock = PortAudioSystem::api_lock();
            const PaDeviceInfo* info = Pa_GetDeviceInfo(device.index);
            if (!info || info->maxOutputChannels < 1)
                return qorv::Error("the output device has no output channels");
            // The first test is written as a negation so that NaN is refused too; the upper bound
            // keeps the rounded rate within uint32_t.
            if (!(info->defaultSampleRate >= 1.0) || info->defaultSampleRate > 1e6)
                return qorv::Error("the output device gives no default sample rate");
            rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
            // Mono stays mono and anything wider is opened as stereo: 1 gives 1, 8 gives 2.
            channels = std::min(info->maxOutputChannels, 2);
            latency = info->defaultHighOutputLatency;
        }
        auto stream = std::make_unique<PortAudioOutput>(std::move(system), rate, channels);
        if (auto s = stream->open(device.index, latency); !s) return s.error();
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

  private:
    // Call with the api lock held. The name is copied into a std::string, so it does not depend on
    // PortAudio's device table afterwards.
    static OutputDeviceInfo describe(PaDeviceIndex i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        return {i, info && info->name ? info->name : ""};
    }
};

}  // namespace

std::shared_ptr<OutputHost> make_portaudio_output_host() {
    return std::make_shared<PortAudioOutputHost>();
}

}  // namespace audio
