#pragma once
// Reader voices: the installed voice folders and one loaded voice of the engine's offline
// text-to-speech. A TtsEngine owns its synthesis handle; it is move-only and not safe for two
// syntheses at once (the reader holds its slot lock for the whole of one reading).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sherpa_api.h"
#include "engine/tts_params.h"
#include "error.h"

namespace engine {

namespace fs = std::filesystem;

// Folder of espeak-ng's data that every piper voice needs.
inline constexpr const char* kEspeakDataDir = "espeak-ng-data";

struct VoiceInfo {
    std::string id;    // the voice folder's name (UTF-8, invalid bytes replaced)
    std::string name;  // display name made from the id
    fs::path dir;
    fs::path model;     // the first ".onnx" file of the folder
    fs::path data_dir;  // the folder's own espeak-ng-data, else the one beside the voices

    bool operator==(const VoiceInfo&) const = default;
};

// Display name of a voice folder: "vits-piper-pl_PL-jarvis_wg_glos-medium" -> "Jarvis".
std::string voice_display_name(std::string_view id);

// The voice folders directly inside `folder` (a folder with "tokens.txt" and a file with the
// exact extension "onnx"), sorted by display name (stable). Never fails: an unreadable folder
// gives an empty list.
std::vector<VoiceInfo> discover_voices(const fs::path& folder);

// A path as the engine wants it: Windows' verbatim prefixes removed ("\\?\UNC\" becomes "\\",
// "\\?\" is dropped); anything else unchanged.
std::string strip_verbatim_prefix(const fs::path& path);

// Called with each chunk of generated samples (valid only during the call); false stops the
// synthesis. Must not throw.
using ChunkCallback = SherpaOnnxGeneratedAudioProgressCallbackWithArg;

class TtsEngine {
  public:
    TtsEngine(TtsEngine&& other) noexcept;
    TtsEngine& operator=(TtsEngine&& other) noexcept;
    TtsEngine(const TtsEngine&) = delete;
    TtsEngine& operator=(const TtsEngine&) = delete;
    ~TtsEngine();

    const VoiceInfo& voice() const { return voice_; }
    const TtsParams& params() const { return params_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    // The engine's handle, as an identity of this loaded voice.
    const void* handle() const { return handle_; }

    // Synthesises one text (NUL bytes become spaces) with speaker 0 at `speed`, handing every
    // chunk to `callback` with `arg` as soon as it exists. The returned audio record is released
    // at once; the count of samples it held is returned. An engine fault gives an error.
    qorv::Result<std::size_t> generate(std::string_view text, float speed, ChunkCallback callback,
                                       void* arg) const;

  private:
    friend qorv::Result<TtsEngine> load_engine(const fs::path&, const VoiceInfo&, const TtsParams&);
    TtsEngine() = default;
    void release();

    const SherpaApi* api_ = nullptr;
    const SherpaOnnxOfflineTts* handle_ = nullptr;
    VoiceInfo voice_;
    TtsParams params_;
    std::vector<std::string> strings_;  // what the config pointed to
    std::uint32_t sample_rate_ = 0;
};

// Loads the engine libraries from `native_dir` and creates the synthesis handle for `voice`.
qorv::Result<TtsEngine> load_engine(const fs::path& native_dir, const VoiceInfo& voice,
                                    const TtsParams& params);

}  // namespace engine
