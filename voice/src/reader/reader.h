#pragma once
// Reading aloud: the reader's share of the application state, the reading of one text
// paragraph by paragraph (tts_speak), stopping it, and the player calls of other sounds.
//
// Lock order: load_lock before engine_slot; engine_slot before player_slot (the engine's chunk
// callback queues samples while the reading holds the voice); cancel_slot is never held with
// another lock.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/output.h"
#include "engine/tts.h"
#include "error.h"
#include "player/player.h"
#include "reader/reader_control.h"
#include "records/settings.h"
#include "dictation/status_notice.h"

namespace qorv {

namespace fs = std::filesystem;

inline constexpr const char* kReaderLogTarget = "qorv_voice";
// What the pill shows while a reading runs (its state codes are in status_notice.h).
inline constexpr const char* kReadingText = "Czytam tekst";
// The sentence of the reader page's voice test.
inline constexpr const char* kVoicePreviewSentence =
    "Cześć, tu QORV Voice. Tak brzmi wybrany głos. Wrzucę nową wersję na Dokploya i sprawdzę "
    "certyfikat w Traefiku.";

// A value behind a mutex of its own.
template <typename T>
struct Locked {
    std::mutex mu;
    T value{};
};

// The cancel flag of one reading: the reading keeps its own reference, stop_reading raises the
// one installed last.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A voice that failed its trial (voice_check.h), with the files it failed with.
struct DamagedVoice {
    std::string signature;
    Error failure;
};

struct ReaderState {
    const fs::path native_dir;  // the engine's libraries
    const fs::path voices_dir;  // the folder scanned for installed voices
    // Where the player sends its sound (PortAudio in the program, a test device in tests).
    const std::shared_ptr<audio::OutputHost> output_host;
    const player::PlayerOptions player_options;
    // The program run as the voice checker; empty: voices are used untried.
    const fs::path voice_check_program;

    Locked<std::optional<engine::TtsEngine>> engine_slot;  // held for the whole of a synthesis
    Locked<std::optional<player::Player>> player_slot;     // every command is sent under it
    Locked<CancelFlag> cancel_slot{{}, std::make_shared<std::atomic<bool>>(false)};
    std::mutex load_lock;  // serialises choosing, loading and releasing the voice
    std::atomic<bool> speaking{false};
    std::atomic<bool> paused{false};
    Locked<std::map<std::string, DamagedVoice>> damaged_voices;  // by voice id

    ReaderState(fs::path native, fs::path voices,
                std::shared_ptr<audio::OutputHost> host = audio::make_portaudio_output_host(),
                player::PlayerOptions options = {}, fs::path check_program = {})
        : native_dir(std::move(native)),
          voices_dir(std::move(voices)),
          output_host(std::move(host)),
          player_options(std::move(options)),
          voice_check_program(std::move(check_program)) {}
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;
};

// How a reading shows itself in the pill; the pill's own code fills these in. Each may be empty.
struct ReaderUi {
    // post_pill_state(state, text, action label, third text)
    std::function<void(PillState, const std::string&, const std::string&, const std::string&)>
        post_pill_state;
    std::function<void(float)> set_pill_volume;
    // Slides the pill out when it still shows the reading state.
    std::function<void()> hide_pill_if_reading;
    // The voice asked for failed its trial: the lists that show voices say so.
    std::function<void()> voice_damaged;
    // A notice in the pill in place of the reading, hidden after its time: the reading could not
    // start because its voice cannot speak. None: the pill is only hidden.
    std::function<void(const std::string& text)> tell;
};

// The reader settings as they are now, copied under the settings lock.
using ReaderSettingsSource = std::function<ReaderSettings()>;

// The pieces of `text` between `separator`s, trimmed of Unicode white space, empty ones skipped.
std::vector<std::string> split_trimmed(std::string_view text, char separator);

// Makes engine_slot hold a voice for `voice_id` (or the first installed voice by name when that
// one is not installed) created with `params`. A failed load keeps the previous voice. A voice
// not tried before is tried first (voice_check.h); one that fails is never loaded here: the
// voice held stays and reads (success, `damaged` set), else the trial's failure is returned.
Status ensure_voice(ReaderState& reader, std::string_view voice_id, const engine::TtsParams& params,
                    bool* damaged = nullptr);
// Empties engine_slot.
void release_voice(ReaderState& reader);

// Reads `text` aloud and returns when it has played (or was stopped). Errors are logged.
void tts_speak(ReaderState& reader, const ReaderSettingsSource& settings, const ReaderUi& ui,
               std::string text);

// Stops whatever reads or plays: raises the current reading's cancel flag, then sends Stop.
void stop_reading(ReaderState& reader);

// Plays sound that is not the reader's voice, after stopping any reading, at volume 1.0.
// Fails with "brak urządzenia audio" when no player can be started.
Status play_samples(ReaderState& reader, std::span<const float> samples, std::uint32_t rate);
bool is_playing(ReaderState& reader);

}  // namespace qorv
