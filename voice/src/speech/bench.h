#pragma once
// Measuring the recogniser on real recordings: the console benchmark (`--bench DIR`), which runs
// before any UI exists, and the self-test of a speech model on the user's own recordings.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/asr.h"
#include "error.h"
#include "records/history.h"

namespace qorv {

// --- Comparing two transcripts -----------------------------------------------------------

// Lower-cased words split at white space, without punctuation around them; order kept.
std::vector<std::string> normalize_for_compare(std::string_view text);

struct TranscriptDiff {
    std::uint64_t distance = 0;         // word insertions, deletions and substitutions
    std::uint64_t reference_words = 0;  // words of the reference after normalisation
    bool operator==(const TranscriptDiff&) const = default;
};

TranscriptDiff compare_transcripts(std::string_view reference, std::string_view hypothesis);

// --- The benchmark -------------------------------------------------------------------------

// QORV_THREADS: a signed 32-bit decimal with an optional sign; missing or unreadable gives 4.
std::int32_t bench_threads(const char* value);

// The live path of one file: fed 100 ms at a time through a fresh detector, pieces cut as
// during a dictation, the rest recognised after the "release".
struct LiveReplay {
    std::string text;
    std::uint64_t after_release_ms = 0;
};
Result<LiveReplay> live_replay(Recognizer& recognizer, const std::filesystem::path& engine_folder,
                               const std::filesystem::path& vad_model,
                               std::span<const float> samples);

// Runs the benchmark over the WAV files of `folder` with the model "parakeet-v3" below
// `base`; prints to `out`, reports a failure as "Error: ..." on `err`. The exit status.
int run_benchmark(const std::optional<std::string>& folder, const std::filesystem::path& base,
                  std::ostream& out = std::cout, std::ostream& err = std::cerr);

// --- The self-test -------------------------------------------------------------------------

struct TestRecording {
    std::filesystem::path path;
    std::string reference;  // the text pasted for it
    bool operator==(const TestRecording&) const = default;
};

// Up to `limit` plain dictations (no language-model rewrite) whose recording file exists.
std::vector<TestRecording> list_recordings(std::span<const Entry> newest_first,
                                           const std::filesystem::path& recordings_dir,
                                           std::size_t limit);

inline constexpr std::size_t kSelfTestRecordings = 10;

// A failed self-test on the card: the prefix, then one of the texts below.
inline constexpr const char* kSelfTestFailedPrefix = "Test nie wyszedł: ";
inline constexpr const char* kModelDamagedText =
    "pliki modelu są uszkodzone, usuń go i pobierz ponownie";
inline constexpr const char* kCheckFailedText = "nie mogę sprawdzić modelu, spróbuj ponownie";
inline constexpr const char* kEngineFailedText =
    "nie wczytałem silnika rozpoznawania mowy, uruchom program ponownie";
inline constexpr const char* kNotLoadedText = "model jeszcze się wczytuje, spróbuj za chwilę";
inline constexpr const char* kRecordingUnreadableText =
    "nie odczytałem nagrania z historii, podyktuj kilka zdań i spróbuj ponownie";
inline constexpr const char* kRecognitionFailedText =
    "model nie rozpoznał nagrania, spróbuj ponownie";
// The model in use did not load: the self-test says so before why.
inline constexpr const char* kLoadFailedText = "model się nie wczytał, ";

// Why a speech model did not load or could not be tried, in the words of its card: damaged
// files, the engine, or a check that could not run.
std::string model_failure_text(const Error& failure);

// What one self-test needs, read from the shared state by the caller at its start.
struct SelfTestJob {
    std::string model_id;
    bool is_current = false;  // the model in use: the shared recogniser is tested
    std::int32_t threads = 4;
    std::filesystem::path models_folder;
    std::filesystem::path engine_folder;
    std::filesystem::path check_program;  // runs an unproven model in a child; empty: no check
};

// The settings the self-test reads at its start.
struct SelfTestSettings {
    bool is_current = false;
    std::int32_t threads = 4;
    // The model in use: why its last load failed, when it did.
    std::optional<Error> load_failure;
};

struct SelfTestHooks {
    // Whether the model is the one in use, and the thread count (under the settings lock);
    // empty: the job's values.
    std::function<SelfTestSettings()> read_settings;
    // Copies the corrections dictionary that `correct` uses (under the settings lock).
    std::function<void()> take_dictionary;
    // The model's catalog status: progress 0..1 and its text.
    std::function<void(float progress, const std::string& text)> set_status;
    // The recordings to test with (taken under the history lock).
    std::function<std::vector<TestRecording>()> recordings;
    // The user's corrections, with the dictionary as it was at the start of the test.
    std::function<std::string(const std::string& text)> correct;
};

// Body of the self-test thread; returns the note for the model's row. The model in use is tested
// with the shared recogniser only while the slot holds that very model.
std::string asr_self_test(const SelfTestJob& job, RecognizerSlot& shared,
                          const SelfTestHooks& hooks);

}  // namespace qorv
