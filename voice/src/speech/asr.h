#pragma once
// The offline speech recogniser: which file of a model folder plays which role, one engine
// recogniser per model, the text of a list of 16 kHz samples, the thread tuning and the load
// thread that (re)fills the shared recogniser slot.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "records/history.h"

struct SherpaOnnxOfflineRecognizer;
namespace engine {
struct SherpaApi;
}

namespace qorv {

namespace fs = std::filesystem;

enum class AsrModelKind { Transducer, EncoderDecoder, SingleModel };

// Which file of one model folder plays which role; unused roles stay empty.
struct AsrModelFiles {
    AsrModelKind kind = AsrModelKind::Transducer;
    fs::path encoder, decoder, joiner, model, tokens;
};

inline constexpr const char* kProviderCpu = "cpu";
inline constexpr const char* kProviderCuda = "cuda";

// A loaded engine recogniser. Move-only; destroying it destroys the engine object. Not safe
// for two recognitions at once: callers serialise through RecognizerSlot.
class Recognizer {
  public:
    Recognizer(Recognizer&& other) noexcept;
    Recognizer& operator=(Recognizer&& other) noexcept;
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;
    ~Recognizer();

    int32_t threads() const { return threads_; }
    const std::string& provider() const { return provider_; }
    AsrModelKind kind() const { return kind_; }

  private:
    friend Result<Recognizer> load_offline_recognizer(const fs::path&, const AsrModelFiles&,
                                                      int32_t, std::string_view);
    friend Result<std::string> recognize_samples(Recognizer&, std::span<const float>);
    Recognizer() = default;
    Result<std::string> decode(std::span<const float> samples);

    const engine::SherpaApi* api_ = nullptr;
    const SherpaOnnxOfflineRecognizer* handle_ = nullptr;
    std::vector<std::string> strings_;  // what the config pointed to
    int32_t threads_ = 1;
    std::string provider_;
    AsrModelKind kind_ = AsrModelKind::Transducer;
};

// What makes the recogniser held again with the thread count it was loaded for.
struct RecognizerRaise {
    fs::path engine_folder;
    AsrModelFiles files;
    int32_t threads = 1;
};

// The shared recogniser: the lock is held for the whole of each recognition, so one model
// never decodes two streams at once; a load swaps the content only between recognitions.
struct RecognizerSlot {
    std::mutex mu;
    std::optional<Recognizer> recognizer;
    // Set while the recogniser held was made with one thread in place of its count.
    std::optional<RecognizerRaise> raise;
    // Counts the loads that changed the recogniser; a raise made meanwhile is not installed.
    std::uint64_t installs = 0;
    std::string model_id;  // the model `recognizer` was made from; empty with no recogniser
};

// Text for the engine: NUL-terminated, nullopt when the path holds a NUL byte.
std::optional<std::string> path_to_c_string(const fs::path& p);

// The engine refused the model files (or a child checking them died): the model is damaged.
inline constexpr const char* kRecognizerCreateFailed =
    "sherpa-onnx could not create the recognizer (check the model files)";

// Loads the engine from `engine_folder` and creates a recogniser for `files`. Only reads the
// model files. Thread counts below 2 become 1.
Result<Recognizer> load_offline_recognizer(const fs::path& engine_folder,
                                           const AsrModelFiles& files, int32_t threads,
                                           std::string_view provider);

// The fewest samples the engine is given (0.1 s): a Whisper model ends the process below 80
// samples, and so short a sound holds no word worth a pass.
inline constexpr size_t kMinDecodeSamples = 1600;

// Text of 16 kHz mono samples, trimmed. Fewer than kMinDecodeSamples give "" without touching
// the engine. An encoder-decoder model gets a pass over 28 s in windows (split_decode_windows)
// whose texts are joined as streaming joins its pieces. An exception from the engine becomes
// an error.
Result<std::string> recognize_samples(Recognizer& recognizer, std::span<const float> samples);

// Classifies the files of one folder (not recursive); int8 files win over plain ones.
Result<AsrModelFiles> scan_asr_model_files(const fs::path& folder);

// The folder to use for a model id below the models folder (it may not exist); the two
// oldest models may still live in their former development folders.
fs::path asr_model_installed(const fs::path& models, std::string_view id);

// --- Child-process check of a model not proven on this computer -------------------------

// The hidden switch that makes the program a model checker: argv[1] is this switch, argv[2]
// the engine folder, argv[3] the model folder.
inline constexpr std::string_view kSwitchCheckAsrModel = "--check-asr-model";

// Runs the check when `args` ask for it and returns the exit status; nullopt otherwise.
// Exit 0: the model loads and decodes; 2: a reported error (on standard error).
std::optional<int> run_asr_model_check(std::span<const std::string> args);

// A model folder counts as proven while its marker matches the files it describes.
bool asr_model_proven(const fs::path& folder);
void mark_asr_model_proven(const fs::path& folder);

// Loads and first uses the model in a child process (`program` run with the hidden switch),
// because a model of the wrong kind makes the engine end its process. Ok: usable.
Status check_asr_model_in_child(const fs::path& program, const fs::path& engine_folder,
                                const fs::path& model_folder);

// --- Thread tuning ----------------------------------------------------------------------

inline constexpr int32_t kTuneCandidates[] = {2, 3, 4, 6, 8};

// Logical processors; 4 when the system does not tell.
unsigned processor_count();

// Seconds of the timed recognition with `threads`, or nullopt when that count fails to load.
using TuneTrial = std::function<std::optional<float>(int32_t threads)>;

// Tries the candidates not above `cores` in order; a later one wins only when it is faster
// than 0.95 × the best so far. nullopt when none loaded.
std::optional<int32_t> tune_thread_count(unsigned cores, const TuneTrial& trial);

// --- The load thread --------------------------------------------------------------------

inline constexpr float kTuneMinSecs = 3.0f;
inline constexpr float kTuneMaxSecs = 20.0f;

// The newest entry of suitable length whose recording file exists (entries newest first).
std::optional<fs::path> pick_tuning_recording(std::span<const Entry> newest_first,
                                              const fs::path& recordings_dir);

// That recording's samples; nullopt when there is none or it does not load (the search still
// stops at it). Called under the history lock.
std::optional<std::vector<float>> load_tuning_recording(std::span<const Entry> newest_first,
                                                        const fs::path& recordings_dir);

// What one load needs, copied out of the shared state by the caller.
struct AsrLoadJob {
    fs::path engine_folder;  // the CUDA folder when the GPU build is active
    fs::path models_folder;
    std::string model_id;
    std::string display_name;
    int32_t threads = 4;  // asr_threads of the settings
    bool tuned = false;   // asr_tuned of the settings
    bool cuda_active = false;
    fs::path check_program;  // the program run as the model checker; empty: no child check
    // On the processor, made with one thread until raise_recognizer_threads: onnxruntime's pool
    // threads spin for a while after each use, the load's and its warm-up's too, and the
    // engine's interface has no switch for it; one thread has no pool.
    bool one_thread_until_dictation = false;
    // Why the engine's libraries could not be written out at start, in the user's words; empty
    // when they were (or the GPU pack is in use).
    std::string engine_problem;
};

// The load thread's outside effects; empty functions are skipped.
struct AsrLoadHooks {
    std::function<void(const std::string& text)> show_loading;
    std::function<void(const std::string& text)> show_tuning;
    std::function<void(const std::string& text, bool ready)> show_result;
    // The tuning recording's samples (searched under the history lock), or nullopt.
    std::function<std::optional<std::vector<float>>()> tuning_recording;
    // Stores the measured thread count (asr_threads, asr_tuned = true) and saves the settings.
    std::function<void(int32_t threads)> store_tuned;
    // Whether the job's model is still the one the settings name (asked under the slot's lock).
    // Once it is not, a later choice has its own load: this one installs and shows nothing.
    std::function<bool()> still_chosen;
    // The load has ended, just before its result is shown: nullopt when the model is in the
    // slot, else why it is not. Not called for a load whose model is no longer the chosen one.
    std::function<void(const std::optional<Error>& failure)> outcome;
};

struct AsrLoadOutcome {
    bool loaded = false;
    bool superseded = false;  // another model was chosen meanwhile; the slot was left alone
    bool gpu = false;
    int32_t threads = 0;
    std::optional<Error> error;
};

// Body of the load thread: empties the slot, tunes when due, loads (GPU first when active,
// then the processor), warms up and stores the recogniser. A model that fails (the child check
// among the rest) leaves the slot empty, so nothing is recognised or tested with a model that is
// not the chosen one; a load whose model is no longer the chosen one leaves the slot as it was.
AsrLoadOutcome asr_load_thread(const AsrLoadJob& job, RecognizerSlot& slot,
                               const AsrLoadHooks& hooks);

// Makes the slot's recogniser again with the thread count it was loaded for, when it was made
// with one thread (AsrLoadJob::one_thread_until_dictation), warms it up and swaps it in between
// recognitions; the one-thread recogniser serves until then. False when there was nothing to
// raise, another caller is raising it, or a load changed the recogniser meanwhile.
bool raise_recognizer_threads(RecognizerSlot& slot);

// The same on a new detached thread, without waiting for the slot: for a recording's start.
void raise_recognizer_threads_later(std::shared_ptr<RecognizerSlot> slot);

// Starts asr_load_thread on a new detached thread and returns at once. `slot` may alias the
// shared state that owns it (the aliasing constructor of shared_ptr), which it keeps alive.
void spawn_asr_load(AsrLoadJob job, std::shared_ptr<RecognizerSlot> slot, AsrLoadHooks hooks);

}  // namespace qorv
