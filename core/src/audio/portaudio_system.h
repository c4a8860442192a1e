#pragma once
// PortAudio is initialised once for all its users (capture, playback) and terminated when the
// last of them lets go: hold a PortAudioSystem for as long as any stream of yours exists.
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace audio {

class PortAudioSystem {
  public:
    // A reference to the initialised library; the first one initialises it. Fails with
    // PortAudio's own text. Safe to call from any thread.
    static std::variant<std::shared_ptr<PortAudioSystem>, std::string> acquire();

    ~PortAudioSystem();
    PortAudioSystem(const PortAudioSystem&) = delete;
    PortAudioSystem& operator=(const PortAudioSystem&) = delete;

    // PortAudio's calls are not thread-safe among themselves: hold this lock around opening,
    // starting, stopping and closing streams and around device queries. Never take it inside
    // a stream callback.
    static std::unique_lock<std::mutex> api_lock();

  private:
    PortAudioSystem() = default;
};

// PortAudio's text for one of its error codes, with the host API's own text when it has one.
std::string portaudio_error_text(int code);

}  // namespace audio
