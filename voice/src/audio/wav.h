#pragma once
// WAV files: the reader of stored recordings (ours and the benchmark's) and the writer of the
// program's own recordings (16-bit PCM, mono, 16 kHz, 44-byte header).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qorv {

// Sample rate of every recording the program writes.
inline constexpr std::uint32_t kRecordingRate = 16000;

struct WavData {
    std::vector<float> samples;     // file order; interleaved when the file has several channels
    std::uint32_t sample_rate = 0;  // from the header; nothing is resampled
};

struct WavError {
    std::string message;  // the reader's words (English), for the log
    std::string said;     // what the user reads, in Polish
};

// What a sound device plays. A header outside this lies about its file, and nothing is sized
// from it: a rate of 1 Hz would make a resample to the device's rate ask for gigabytes.
inline constexpr std::uint32_t kLowestPlayableRate = 8000;
inline constexpr std::uint32_t kHighestPlayableRate = 384000;
inline constexpr std::uint32_t kMostPlayableChannels = 32;

// Why a sound of `rate` Hz in `channels` channels is none a sound device plays; none when it is.
std::optional<WavError> implausible_sound(std::uint32_t rate, std::uint32_t channels);

// Why the WAV header at the start of `bytes` cannot be true: a rate or channel count as above,
// or a data chunk longer than the bytes after it (`whole` false: the bytes are only the start of
// the file, whose data may go on). None when it is believable, and when the bytes hold no WAV
// header this reader knows (another reader may still take them).
std::optional<WavError> implausible_wav_header(std::span<const unsigned char> bytes, bool whole);

// Reads integer PCM, 32-bit float and the extensible header with a PCM or float sub-format.
// Only 16-bit and 8-bit PCM samples are returned (as value / 32768); samples of any other
// form are skipped, so such a file gives an empty list. Fails on a file that cannot be opened
// (the system's text), a malformed header, and a header that cannot be true of the file (see
// implausible_wav_header: a file cut inside its data chunk is one).
std::variant<WavData, WavError> load_wav(const std::filesystem::path& path);

// Same as load_wav, over bytes already in memory.
std::variant<WavData, WavError> parse_wav(std::span<const unsigned char> bytes);

// The 16-bit value a recording stores for one sample: clamped to -1..1, times 32767,
// truncated toward zero (so -1.0 gives -32767).
std::int16_t wav_sample_i16(float sample);

// The bytes of a recording file: 16-bit PCM mono at `sample_rate`, 44-byte header.
std::vector<unsigned char> encode_wav(std::span<const float> samples,
                                      std::uint32_t sample_rate = kRecordingRate);

// Creates (or truncates) `path` and writes the recording. nullopt on success; otherwise the
// error with the system's text; a file that could not be written whole is removed.
std::optional<WavError> write_wav(const std::filesystem::path& path, std::span<const float> samples,
                                  std::uint32_t sample_rate = kRecordingRate);
// The same for a recording in consecutive pieces; written a few pages at a time, so a long
// recording is never encoded whole in memory.
std::optional<WavError> write_wav(const std::filesystem::path& path,
                                  std::span<const std::span<const float>> pieces,
                                  std::uint32_t sample_rate = kRecordingRate);

}  // namespace qorv
