#pragma once
// The audio layer seen by the recorder: the default input device of a host, its default
// configuration and an input stream that delivers interleaved buffers on the layer's own
// thread. The sound server (or PortAudio) serves the program; TestAudioHost plays a given
// buffer for tests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace qorv {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// The format's short name: "I16", "F32", ...
std::string_view sample_format_name(SampleFormat format);

// Bytes of one value of the format.
std::size_t sample_format_bytes(SampleFormat format);

struct InputConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
};

// Both run on the audio layer's thread and must not block.
struct InputCallbacks {
    // `data` points at `values` interleaved values (whole frames) in the stream's format.
    std::function<void(const void* data, std::size_t values)> data;
    std::function<void(std::string_view error)> error;
};

// How much sound one buffer of a capture stream holds. A stream that can change it (the sound
// server's) has long buffers while the microphone waits in standby, so it wakes the program
// rarely, and short ones during a recording, so the end of a recording waits little for its
// last buffer; one that cannot keeps the middle length throughout. The standby length stays
// well inside the pre-roll (0.6 s) and the silence limit (1 s): what the server still holds at
// the press comes after it, into the recording.
inline constexpr std::chrono::milliseconds kStandbyBufferTime{250};
inline constexpr std::chrono::milliseconds kRecordingBufferTime{10};
inline constexpr std::chrono::milliseconds kCaptureBufferTime{40};

// The message of an open that finds no microphone to record; its cause says why.
inline constexpr const char* kNoMicrophone = "no microphone";

// A source of the sound server as the choice of the microphone sees it.
struct ServerSource {
    std::string name;
    bool monitor_of_sink = false;  // the server says it hears one of its sinks
    std::string device_class;      // its "device.class" property ("monitor", "filter", "sound")
};

// A sink's monitor hears what the computer plays (a call, music), never the user.
bool is_sink_monitor(const ServerSource& source);

// The source to record: the server's default when it is a real input. None when the default is
// a sink's monitor (the server falls back on one once no microphone is left), is not among
// `sources` or there is none: the server makes a microphone its default again when one appears,
// and another source of the list may be a camera's in another room.
std::optional<std::string> choose_microphone(std::string_view default_source,
                                             std::span<const ServerSource> sources);

// A built stream. Destroying it stops the capture and ends the layer's thread's calls.
class InputStream {
  public:
    virtual ~InputStream() = default;
    virtual Status start() = 0;
    // Asks for buffers of about `time` from now on, before or after the start; a layer that
    // cannot change them keeps its own.
    virtual void set_buffer_time(std::chrono::milliseconds time) { (void)time; }
};

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual Result<InputConfig> default_config() = 0;
    // A stream in `config` (channels, rate, format), with buffers of `kCaptureBufferTime` unless
    // told otherwise.
    virtual Result<std::unique_ptr<InputStream>> build_stream(const InputConfig& config,
                                                              InputCallbacks callbacks) = 0;
};

class AudioHost {
  public:
    virtual ~AudioHost() = default;
    // The default input device; a null pointer when there is none.
    virtual Result<std::unique_ptr<InputDevice>> default_input_device() = 0;
};

// PortAudio's default host API.
std::shared_ptr<AudioHost> make_portaudio_host();

// The sound server's default source (PulseAudio, or PipeWire's pulse server), recorded as 16 kHz
// mono float; an error when no server runs or its client library is missing.
std::shared_ptr<AudioHost> make_pulse_host();

// The host of the program: the sound server where one runs, else PortAudio.
std::shared_ptr<AudioHost> make_default_audio_host();

// This process's recording streams on the sound server, for a layer that reaches the server
// through another library (PortAudio through ALSA's pulse plugin) and cannot ask it itself.
class OwnRecordingsWatch {
  public:
    virtual ~OwnRecordingsWatch() = default;
};

// A null watch when no sound server runs. An error ("no microphone: ...") when a recording
// stream of this process records a sink's monitor already. Afterwards `on_lost` is told why, on
// the watch's own thread, when the server moves one of them to a monitor or because its source
// went away (a move the user made to another microphone is not a loss).
Result<std::unique_ptr<OwnRecordingsWatch>> watch_own_recordings(
    std::function<void(const std::string& why)> on_lost);

}  // namespace qorv
