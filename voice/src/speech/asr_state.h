#pragma once
// The recogniser's load thread and the self-test of a speech model, fed from the shared state:
// the settings, the catalog's display names, the history's recordings and the recogniser slot.
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "speech/asr.h"
#include "speech/bench.h"
#include "audio/recorder.h"
#include "speech/streaming.h"

namespace qorv {

// The main window's side of a load (posted to the UI thread by the caller's functions).
struct AsrDisplay {
    std::function<void(const std::string& text)> show_loading;  // model-ready flag off
    std::function<void(const std::string& text)> show_tuning;
    std::function<void(const std::string& text, bool ready)> show_result;
};

// The program run with the hidden switch to check a model not yet proven: this program.
fs::path asr_check_program();

// The load as the shared state describes it: model id and thread settings under the settings
// lock, the display name under the catalog lock.
AsrLoadJob asr_load_job(AppState& state, const fs::path& check_program);

// What a speech model's card says when it did not load, before why (model_failure_text).
inline constexpr const char* kModelNotLoadedNote = "Nie wczytałem modelu: ";

// Keeps the outcome of a load of `model_id`: an installed model that failed is not in use, and
// its card and self-test say why; a load that worked takes that back.
void note_asr_load_outcome(AppState& state, const std::string& model_id,
                           const std::optional<Error>& failure);

// Starts the load thread for the model named by the settings and returns at once.
void spawn_asr_load(std::shared_ptr<AppState> state, AsrDisplay display,
                    fs::path check_program = asr_check_program());

// The voice-activity detector of `state`'s model file: none when the file is not there, or
// when it cannot be loaded (logged as "vad: ..." at target qorv_voice::streaming).
std::unique_ptr<SpeechDetector> make_recording_detector(const AppState& state);

// The controller's step at the start of a recording, which returns at once: the streaming
// worker, none without the detector (made, or its model file there) or without a recogniser.
// The detector is the one made with the recogniser, else the worker makes it; a detector that
// cannot be made is logged ("vad: ...") and the worker ends, so the recording is recognised in
// one pass. Nothing on the caller's thread waits for a recognition or for the detector.
std::optional<StreamHandle> start_recording_stream(std::shared_ptr<AppState> state,
                                                   std::shared_ptr<RecorderBuffer> buffer,
                                                   MakeDetector make = {});

// The self-test's outside effects.
struct SelfTestDisplay {
    std::function<void(float progress, const std::string& text)> set_status;  // the model's row
    std::function<void(const std::string& note)>
        finish;  // status removed, note stored, rows rebuilt
};

// The user's corrections with a dictionary copy.
using ApplyCorrections =
    std::function<std::string(const Dictionary& dictionary, const std::string& text)>;

// Starts the self-test of `model_id` on the user's recent recordings and returns at once.
void spawn_asr_self_test(std::shared_ptr<AppState> state, std::string model_id,
                         ApplyCorrections apply, SelfTestDisplay display,
                         fs::path check_program = asr_check_program());

}  // namespace qorv
