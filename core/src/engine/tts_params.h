#pragma once
// The values a reader voice is created with: the one type the engine loads a voice with and the
// settings file stores (its defaults are the ones a new or reset reader starts from).
#include <cstdint>

namespace engine {

// A change of any of them means a new TtsEngine.
struct TtsParams {
    float noise_scale = 0.667f;
    float noise_scale_w = 0.8f;
    float sentence_pause = 0.35f;
    std::int32_t threads = 2;

    bool operator==(const TtsParams&) const = default;
};

}  // namespace engine
