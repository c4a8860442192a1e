#pragma once
// A WAV file whose header lies about it, as no writer of ours makes one: 16-bit PCM whose header
// says `rate`, `channels` and `claimed` bytes of data (by default the true length), followed by
// `samples` quiet samples of each channel.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace testutil {

inline std::string lying_wav(std::uint32_t rate, std::size_t samples,
                             std::optional<std::uint32_t> claimed = std::nullopt,
                             std::uint16_t channels = 1) {
    std::string out;
    auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    out += "RIFF";
    put(0, 4);  // the length a streaming writer leaves
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * 2u * channels, 4);
    put(2u * channels, 2);
    put(16, 2);
    out += "data";
    const std::size_t bytes = samples * 2 * channels;
    put(claimed.value_or(std::uint32_t(bytes)), 4);
    out.append(bytes, '\0');
    return out;
}

}  // namespace testutil
