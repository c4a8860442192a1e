#pragma once
// The processing of one dictation, on a short-lived thread of its own: the text (the streaming
// worker's final text, else one offline pass), the generation checks, the corrections, the
// mode's language-model step with the corrected text as the fallback, the paste, the pill, the
// recording file and the history entry. Several may run at once; the dictation generation of
// the shared state decides which of them may still paste.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "records/history.h"
#include "llm/llm.h"
#include "dictation/dictations_in_flight.h"
#include "dictation/paste.h"
#include "dictation/status_notice.h"
#include "speech/streaming.h"

namespace qorv {

// What a dictation shows and does outside the shared state. The program fills it with posts to
// the UI thread and the clipboard paste; tests record the calls. Empty functions are skipped.
struct DictationPorts {
    // The pill's states and notices (the delayed hides included); none: nothing is shown.
    std::shared_ptr<PillPoster> pill;
    // The action of the current notice, shared with the voice controller, which runs it
    // ("undo" after a paste).
    std::shared_ptr<NoticeAction> notice_action = std::make_shared<NoticeAction>();
    // Puts the text into the focused window: the error when nothing was pasted, and whether an
    // undo may be offered.
    std::function<PasteOutcome(const std::string& text)> paste;
    std::function<void()> refresh_dashboard;  // also rebuilds the history and modes pages
    std::function<void()> refresh_modes_page;
    KeyLookup keys;  // API keys of the providers
    ApiLimits llm_limits;
    std::filesystem::path data_dir;  // settings.json, history.json and "nagrania"
    // Unix seconds; the system clock unless a test pins it.
    std::function<std::int64_t()> unix_now;
    std::chrono::milliseconds stream_wait{kStreamReplyWait};
    // Counts the dictations being processed for a quit, which stops their pastes; none: a
    // dictation always pastes.
    std::shared_ptr<DictationsInFlight> in_flight;
};

// The hand-off of one ended recording; its samples are the recording's own blocks (the
// capture's store), not copies.
struct DictationJob {
    std::uint64_t mode_index = 0;
    SampleView samples;  // trimmed, 16 kHz mono
    std::uint64_t generation = 0;
    // The streaming worker that ran during the recording, and its closing message (the whole
    // untrimmed recording).
    std::optional<StreamHandle> stream;
    SampleView closing;
    // The microphone went away during the recording: what it heard is kept in the history with
    // its recording (whatever came after it), but nothing is pasted or shown, nor given to the
    // mode's language model; the pill keeps the notice of the loss.
    bool mic_lost = false;
};

// How one dictation ended.
enum class DictationOutcome {
    Stale,              // a newer recording or a cancel came first: nothing shown or stored
    RecognitionFailed,  // "Model mowy się nie wczytał"
    NothingRecognised,  // "Nic nie rozpoznałem"
    Pasted,
    PasteFailed,  // the text is in the history, the notice says it was not pasted
    KeptAtQuit,   // the program is quitting: stored, not pasted
    KeptMicLost,  // the microphone went away: stored, not pasted
};

// Runs every step on the calling thread. Every outcome is also reported through the pill, the
// log and the history. `ticket` (from `ports.in_flight`) lets a quit wait for it and keep its
// recording should it not finish in time.
DictationOutcome process_dictation(const std::shared_ptr<AppState>& app,
                                   const DictationPorts& ports, DictationJob job,
                                   DictationsInFlight::Ticket ticket = {});

// Starts process_dictation on a new detached thread and returns at once.
void spawn_process_dictation(std::shared_ptr<AppState> app,
                             std::shared_ptr<const DictationPorts> ports, DictationJob job);

// --- The pieces of the road, pure where they can be ---------------------------------------

inline constexpr std::size_t kHistoryLimit = 300;
inline constexpr std::size_t kRecordingsKept = 30;

// "Wklejone · 5 słów" and its Polish plural forms.
std::string pasted_text(std::size_t words);
// Runs of non-white-space characters.
std::size_t count_words(std::string_view text);
// "Google Gemini" -> "Gemini", "Lokalnie (Ollama / LM Studio)" -> "Lokalnie".
std::string provider_short_name(std::string_view name);
// The word of the "AI: … · wkleiłem surowy tekst" notice for a failure message.
std::string_view ai_failure_word(std::string_view message);

// Writes the recording as "<at>.wav" in `dir` (created with its parents). A name already taken
// (another dictation in the same second) gets "-1", "-2", … before ".wav". The file name, or
// none when the file could not be written.
std::optional<std::string> write_recording(const std::filesystem::path& dir, std::uint64_t at,
                                           std::span<const float> samples);
std::optional<std::string> write_recording(const std::filesystem::path& dir, std::uint64_t at,
                                           const SampleView& samples);

// Puts `entry` first, keeps the 300 newest entries and the recordings of the 30 newest (older
// recording files in `recordings` are deleted and their `wav` cleared).
void add_history_entry(std::vector<Entry>& history, Entry entry,
                       const std::filesystem::path& recordings);

}  // namespace qorv
