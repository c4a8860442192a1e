#pragma once
// Voice samples of the catalog: fetched once per voice and run, decoded (WAV or MP3 only) to
// mono, kept in memory and played through the reader's player while the UI still marks the
// voice as the one to hear.
#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "app/app_state.h"

namespace qorv {

inline constexpr std::size_t kSampleBodyCap = 8'000'000;
inline constexpr const char* kSampleOffline = "Tryb offline: próbka niedostępna.";
inline constexpr const char* kSampleFailedPrefix = "Nie pobrałem próbki: ";

// Decodes a WAV (integer PCM or 32-bit float) or MP3 file in memory and mixes it down to mono
// (frames averaged; a short last frame divided by the full channel count). Other formats fail.
Result<DecodedSound> decode_voice_sample(std::string_view bytes);

// GET of a sample address: 20 s in all, up to 5 redirects, no proxy, gzip accepted, status 400
// and above fails; the body is cut at 8,000,000 bytes.
Result<std::string> fetch_voice_sample(const std::string& url);

// What the sample thread needs of the UI; each is called from the sample thread.
struct VoiceSampleUi {
    // The UI still marks this voice as the one whose sample plays (false: no answer).
    std::function<bool(const std::string& voice_id)> still_marked;
    // Clears the mark when it still names this voice.
    std::function<void(const std::string& voice_id)> clear_sample_mark;
    // Rebuilds the catalog rows so that a new message shows.
    std::function<void()> refresh_catalog;
};

struct SampleWaits {
    std::chrono::milliseconds first{200};  // before the first look at the player
    std::chrono::milliseconds poll{150};
};

// The body of one sample thread: the cache (voice_samples) or a fetch, decoding, playback while
// the voice is still marked, a message in catalog_notes on failure, and the mark cleared.
void voice_sample_thread(AppState& app, const VoiceSampleUi& ui, const std::string& voice_id,
                         const std::string& url, SampleWaits waits = {});

// The listen action before a sample thread starts; `marked` is the UI's playing_sample.
// Stopped: this voice was playing and is now stopped; OfflineRefused: offline and not cached
// (the message is stored); Start: mark the voice and start the thread.
enum class ListenStep { Stopped, OfflineRefused, Start };
ListenStep listen_sample_step(AppState& app, const std::string& marked,
                              const std::string& voice_id);

}  // namespace qorv
