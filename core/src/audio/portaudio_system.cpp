#include "audio/portaudio_system.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdarg>
#include <cstdio>

#include "log.h"

namespace audio {

namespace {

constexpr const char* kTarget = "varnel_core::audio";

// PortAudio probes every host API when it starts; on a machine without a sound card or a JACK
// server, ALSA and JACK would write a page of their own complaints to standard error.
void alsa_message(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    if (!qlog::enabled(qlog::Level::Debug, kTarget)) return;
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::string message = "ALSA: " + std::string(text);
    if (err) message += std::string(": ") + snd_strerror(err);
    qlog::debug(kTarget, "{} ({}:{} {})", message, file ? file : "?", line,
                function ? function : "?");
}

void jack_message(const char* text) { qlog::debug(kTarget, "JACK: {}", text ? text : ""); }

void route_backend_messages() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsa_message);
        jack_set_error_function(&jack_message);
        jack_set_info_function(&jack_message);
    });
}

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
    route_backend_messages();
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
        if (const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
            info && info->errorText && info->errorText[0])
            text += std::string(": ") + info->errorText;
    }
    return text;
}

}  // namespace audio
