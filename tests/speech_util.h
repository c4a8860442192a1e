#pragma once
// Speech for tests, made on the spot with espeak-ng and resampled with sox (nothing committed).
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace speechutil {

namespace fs = std::filesystem;

// Writes `text` spoken in Polish as a 16-bit mono 16 kHz WAV file; false when a tool failed.
inline bool make_speech_wav(const std::string& text, const fs::path& out,
                            const std::string& voice = "pl") {
    fs::path raw = out;
    raw += ".espeak.wav";
    auto a = testutil::run_process({"/usr/bin/espeak-ng", "-v", voice, "-w", raw.string(), text});
    if (a.status != 0) return false;
    auto b = testutil::run_process(
        {"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", out.string()});
    std::error_code ec;
    fs::remove(raw, ec);
    return b.status == 0;
}

// The samples of `text` spoken in Polish at 16 kHz, as floats; empty when a tool failed.
inline std::vector<float> speech_samples(const std::string& text) {
    testutil::TempDir t;
    fs::path wav = t / "s.wav", raw = t / "s.f32";
    if (!make_speech_wav(text, wav)) return {};
    auto r = testutil::run_process(
        {"/usr/bin/sox", wav.string(), "-t", "f32", "-r", "16000", "-c", "1", raw.string()});
    if (r.status != 0) return {};
    std::string bytes = testutil::read_file(raw);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// The sentence the engine notes use, spoken once per process.
inline const std::vector<float>& test_sentence() {
    static const std::vector<float> s =
        speech_samples("Dzień dobry, to jest krótki test dyktowania.");
    return s;
}

}  // namespace speechutil
