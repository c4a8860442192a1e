/*
 * Connects the shared application state to the load, streaming and self-test code, which know
 * nothing of that state. A load copies its job out of the settings and catalog, runs on a worker
 * with hooks that reach back into the state, then prepares the voice-activity detector. A
 * recording's start raises the recogniser's threads and hands both slots to a streaming worker.
 * The self-test reads the failures that earlier loads noted. Locks on the settings, catalog,
 * failures and notes are held in short separate scopes, so none of these is held while waiting for
 * another.
 */
#include "speech/asr_state.h"

#include "base/data_dir.h"
#include "log.h"
#include "platform/heap.h"
#include "platform/known_folders.h"
#include "records/settings_json.h"
#include "base/threads.h"

namespace qorv {

// An unknown program path becomes an empty one, which asr_load_thread takes as no child check.
fs::path asr_check_program() { return platform::program_path().value_or(fs::path()); }

AsrLoadJob asr_load_job(AppState& state, const fs::path& check_program) {
    AsrLoadJob job;
    {
        auto s = state.settings.lock();
        job.model_id = s->asr_model;
        job.threads = s->asr_threads;
        job.tuned = s->asr_tuned;
    }
    {
        auto catalog = state.catalog.lock();
        for (const auto& item : *catalog)
            if (item.id == job.model_id) {
                job.display_name = item.name;
                break;
            }
    }
    // The id stands in when the catalog does not list the model or gives it an empty name.
    if (job.display_name.empty()) job.display_name = job.model_id;
    job.engine_folder = state.native_folder;
    job.models_folder = state.models_folder;
    job.cuda_active = state.cuda_active;
    job.check_program = check_program;
    job.one_thread_until_dictation = true;  // the first recording raises it
    if (!state.cuda_active) job.engine_problem = state.engine_problem;
    return job;
}

// Failures and card notes change together. A failure of an installed model sets both; a success,
// or a failure of a model that is not on disk, takes both back.
void note_asr_load_outcome(AppState& state, const std::string& model_id,
                           const std::optional<Error>& failure) {
    // A model that is not on disk is only missing: its card offers the download.
    const bool installed =
        scan_asr_model_files(asr_model_installed(state.models_folder, model_id)).ok();
    std::string note;
    {
        auto failures = state.asr_load_failures.lock();
        // The erase runs only when there is no failure to keep. If it removes nothing, no earlier
        // load left a note either, so the notes stay untouched.
        if (failure && installed)
            (*failures)[model_id] = *failure;
        else if (failures->erase(model_id) == 0)
            return;
    }
    auto notes = state.catalog_notes.lock();
    if (failure && installed)
        (*notes)[model_id] = kModelNotLoadedNote + model_failure_text(*failure);
    else if (auto it = notes->find(model_id);
             it != notes->end() && it->second.rfind(kModelNotLoadedNote, 0) == 0)
        notes->erase(it);
}

void spawn_asr_load(std::shared_ptr<AppState> state, AsrDisplay display, fs::path check_program) {
    spawn_worker([state = std::move(state), display = std::move(display),
                  check_program = std::move(check_program)] {
        // Read on the worker, so a model chosen between the call and this point is the one loaded.
        // The hooks refer to this local job and the captured state, which outlive the load because
        // it runs on this same thread.
        AsrLoadJob job = asr_load_job(*state, check_program);
        AsrLoadHooks hooks;
        hooks.show_loading = display.show_loading;
        hooks.show_tuning = display.show_tuning;
        hooks.show_result = display.show_result;
        hooks.tuning_recording = [&state] {
            auto history = lock_history(*state);
            return load_tuning_recording(*history, recordings_dir(data_dir()));
        };
        hooks.store_tuned = [&state](int32_t threads) {
            auto s = state->settings.lock();
            s->asr_threads = threads;
            s->asr_tuned = true;
            (void)save_settings(*s);  // a failed save only loses the measurement
        };
        // Asked under the slot's lock and takes the settings lock inside it. Code that holds the
        // settings lock must therefore never wait for the slot, or the two threads could deadlock.
        hooks.still_chosen = [&state, &job] {
            return state->settings.lock()->asr_model == job.model_id;
        };
        hooks.outcome = [&state, &job](const std::optional<Error>& failure) {
            note_asr_load_outcome(*state, job.model_id, failure);
        };
        asr_load_thread(job, state->recognizer, hooks);
        // The detector is made with the recogniser, so that no recording waits for it.
        bool loaded = false;
        {
            // The slot is asked, not the load's outcome: a superseded load may find another
            // model's recogniser there, which needs the detector too. The lock ends before the
            // detector is made, so recognitions are not held up.
            std::lock_guard lock(state->recognizer.mu);
            loaded = state->recognizer.recognizer.has_value();
        }
        if (loaded) state->detector.prepare([&state] { return make_recording_detector(*state); });
    });
}

std::unique_ptr<SpeechDetector> make_recording_detector(const AppState& state) {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as no file,
    // and nothing is logged.
    if (!fs::is_regular_file(state.vad_model_path, ec)) return nullptr;
    auto vad = load_vad_api(state.native_folder, state.vad_model_path);
    if (!vad) {
        qlog::warn("qorv_voice::streaming", "vad: {}", vad.error().chain());
        return nullptr;
    }
    qlog::debug("qorv_voice::streaming", "voice-activity detector made");
    // What making it took beyond the session it keeps goes back to the system.
    platform::return_free_memory();
    return std::make_unique<VadApi>(std::move(vad.value()));
}

std::optional<StreamHandle> start_recording_stream(std::shared_ptr<AppState> state,
                                                   std::shared_ptr<RecorderBuffer> buffer,
                                                   MakeDetector make) {
    // The recogniser gets its thread count while the user speaks.
    raise_recognizer_threads_later(std::shared_ptr<RecognizerSlot>(state, &state->recognizer));
    // Only what is quick is looked at here; what may take time is the worker's.
    std::error_code ec;
    if (!state->detector.made() && !fs::is_regular_file(state->vad_model_path, ec))
        return std::nullopt;
    {
        // Held for a whole recognition, which needs a recogniser: held means there is one.
        std::unique_lock lock(state->recognizer.mu, std::try_to_lock);
        // Gives up only when the lock was free and the slot empty. A busy slot lets the stream
        // start without waiting.
        if (lock.owns_lock() && !state->recognizer.recognizer) return std::nullopt;
    }
    // A raw pointer is enough because the slots in the parts below already own the state.
    if (!make) make = [raw = state.get()] { return make_recording_detector(*raw); };
    ReadRecording read = [buffer = std::move(buffer)] { return recorded_so_far(*buffer); };
    // The slots alias the shared state, which the worker keeps alive.
    StreamingParts parts{std::shared_ptr<DetectorSlot>(state, &state->detector), std::move(make),
                         std::shared_ptr<RecognizerSlot>(state, &state->recognizer)};
    return start_streaming(std::move(parts), std::move(read));
}

void spawn_asr_self_test(std::shared_ptr<AppState> state, std::string model_id,
                         ApplyCorrections apply, SelfTestDisplay display, fs::path check_program) {
    spawn_worker([state = std::move(state), model_id = std::move(model_id),
                  apply = std::move(apply), display = std::move(display),
                  check_program = std::move(check_program)] {
        SelfTestJob job;
        job.model_id = model_id;
        job.models_folder = state->models_folder;
        job.engine_folder = state->native_folder;
        job.check_program = check_program;
        Dictionary dictionary;
        SelfTestHooks hooks;
        hooks.set_status = display.set_status;
        hooks.recordings = [&] {
            auto history = lock_history(*state);
            return list_recordings(*history, recordings_dir(data_dir()), kSelfTestRecordings);
        };
        hooks.read_settings = [&] {
            SelfTestSettings read;
            {
                auto s = state->settings.lock();
                read.is_current = s->asr_model == job.model_id;
                read.threads = s->asr_threads;
            }
            auto failures = state->asr_load_failures.lock();
            // A noted failure is passed on only for the model the settings name now; for another
            // model load_failure stays unset.
            if (auto it = failures->find(job.model_id); read.is_current && it != failures->end())
                read.load_failure = it->second;
            return read;
        };
        // Must run before the first correction, which otherwise works with an empty dictionary.
        // The copy keeps the settings unlocked while texts are corrected and gives all of them the
        // same entries.
        hooks.take_dictionary = [&] { dictionary = state->settings.lock()->dictionary; };
        hooks.correct = [&](const std::string& text) {
            return apply ? apply(dictionary, text) : text;
        };
        std::string note = asr_self_test(job, state->recognizer, hooks);
        if (display.finish) display.finish(note);
    });
}

}  // namespace qorv
