#pragma once
// The history of dictations (history.json), newest first.
#include <cstdint>
#include <optional>
#include <string>

namespace qorv {

// One finished dictation.
struct Entry {
    std::uint64_t at = 0;  // Unix time in whole seconds (UTC)
    std::string raw;       // the text before the final step
    std::string text;      // the text handed to the paste
    std::uint64_t fixes = 0;
    float audio_secs = 0.0f;
    std::uint64_t asr_ms = 0;
    std::optional<std::string> wav;  // file name in the recordings folder; none = no recording
    std::string mode;
    std::string ai;  // short name of the provider whose answer was pasted; empty if none

    bool operator==(const Entry&) const = default;
};

}  // namespace qorv
