#pragma once
// A voices folder for reader tests: the fixture voice of the engine step under a catalog-like
// name, and Debian's espeak-ng data beside it (where a voice without its own copy looks).
#include <filesystem>
#include <string>

#include "test_util.h"

namespace testutil {

inline constexpr const char* kDebianEspeakData = "/usr/lib/x86_64-linux-gnu/espeak-ng-data";
inline constexpr const char* kFixtureVoiceId = "vits-piper-pl_PL-fixture-medium";

inline fs::path fixture_dir() { return env_or_empty("FIXTURE_DIR"); }
inline fs::path engine_lib_dir() { return env_or_empty("ENGINE_LIB_DIR"); }

// Copies the fixture voice into `voices/<id>`.
inline fs::path add_fixture_voice(const fs::path& voices, const std::string& id,
                                  bool own_espeak = false) {
    const fs::path dir = voices / id;
    fs::create_directories(dir);
    fs::copy_file(fixture_dir() / "tts" / "model.onnx", dir / "model.onnx",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fixture_dir() / "tts" / "tokens.txt", dir / "tokens.txt",
                  fs::copy_options::overwrite_existing);
    if (own_espeak)
        fs::copy(kDebianEspeakData, dir / "espeak-ng-data", fs::copy_options::recursive);
    return dir;
}

// The engine starts espeak-ng once per process, with the data folder of the first voice it
// loads, and keeps using that path: so every test of a process that loads voices uses this one
// folder, made once and removed when the process ends.
inline const fs::path& shared_voices_dir();

// `voices` with espeak-ng-data beside the voices and one fixture voice.
inline void make_voices_dir(const fs::path& voices, const std::string& id = kFixtureVoiceId) {
    fs::create_directories(voices);
    if (!fs::exists(voices / "espeak-ng-data"))
        fs::copy(kDebianEspeakData, voices / "espeak-ng-data", fs::copy_options::recursive);
    add_fixture_voice(voices, id);
}

inline const fs::path& shared_voices_dir() {
    static TempDir root;
    static const fs::path voices = [] {
        fs::path v = root / "models";
        make_voices_dir(v);
        return v;
    }();
    return voices;
}

}  // namespace testutil
