#pragma once
// A voice is tried before the reader uses it: a damaged, cut or other-version voice (its
// espeak-ng data above all) can end the process that loads it, so it is first loaded and made to
// speak in a child process. A voice that passed keeps a marker of its files; one that failed is
// remembered for as long as its files stay the same, and the reader keeps the voice it had.
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "engine/tts.h"
#include "error.h"

namespace qorv {

struct ReaderState;

// The hidden switch that makes the program a voice checker: argv[2] the engine folder, argv[3]
// the voices folder, argv[4] the voice's id. Exit 0: the voice loads and speaks.
inline constexpr std::string_view kSwitchCheckVoice = "--check-voice";
std::optional<int> run_voice_check(std::span<const std::string> args);

// The outermost message of a voice that failed its trial.
inline constexpr const char* kVoiceCheckFailed = "the voice failed its trial";
// What its card and its tile on the reader page say.
inline constexpr const char* kVoiceDamagedNote =
    "Głos jest uszkodzony. Usuń go i pobierz ponownie.";
inline constexpr const char* kVoiceDamagedTile = "Uszkodzony, pobierz ponownie";
// What the pill says when a reading cannot start: the voice asked for cannot speak and no other
// is loaded.
inline constexpr const char* kVoiceCannotReadNotice = "Głos jest uszkodzony · pobierz go ponownie";

// The voice has the espeak-ng data that speaking needs (its own copy, or the one beside the
// voices). One without it loads to no sound at all, or not at all.
bool has_speech_data(const engine::VoiceInfo& voice);

// Ok: the voice may be loaded here (it passed now or before, or the reader tries nothing: no
// checker program). Otherwise why not; the failure is kept in the reader's damaged voices.
Status prove_voice(ReaderState& reader, const engine::VoiceInfo& voice);

// The installed voice with that id, proven as above; ok also when there is no such voice.
Status prove_voice(ReaderState& reader, std::string_view voice_id);

// The outcome of prove_voice says the voice is damaged (not only that no trial could run).
inline bool failed_trial(const Status& outcome) {
    return !outcome && outcome.error().message() == kVoiceCheckFailed;
}

// The voices that failed their trial (until a later trial of changed files passes).
std::set<std::string> damaged_voice_ids(ReaderState& reader);

}  // namespace qorv
