#include "audio/portaudio_system.h"

#include <portaudio.h>

namespace audio {

namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::weak_ptr<PortAudioSystem>& current() {
    static std::weak_ptr<PortAudioSystem> w;
    return w;
}

std::mutex& call_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::variant<std::shared_ptr<PortAudioSystem>, std::string> PortAudioSystem::acquire() {
    std::lock_guard reg(registry_mutex());
    if (auto alive = current().lock()) return alive;
    {
        auto calls = api_lock();
        const PaError err = Pa_Initialize();
        if (err != paNoError) return portaudio_error_text(err);
    }
    std::shared_ptr<PortAudioSystem> sys(new PortAudioSystem());
    current() = sys;
    return sys;
}

PortAudioSystem::~PortAudioSystem() {
    // Runs when the last reference goes; a new acquire() waits for the terminate to finish.
    std::lock_guard reg(registry_mutex());
    auto calls = api_lock();
    Pa_Terminate();
}

std::unique_lock<std::mutex> PortAudioSystem::api_lock() { return std::unique_lock(call_mutex()); }

std::string portaudio_error_text(int code) {
    std::string text = Pa_GetErrorText(code);
    if (code == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo(); info && info->errorText &&
                                                                      info->errorText[0])
            text += std::string(": ") + info->errorText;
    }
    return text;
}

}  // namespace audio
