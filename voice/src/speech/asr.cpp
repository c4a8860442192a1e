/*
 * Loads a speech model into the engine, runs recognition on it and manages the shared slot that
 * holds the current recognizer. A load finds and scans the model folder, tries an unproven model
 * in a child process, empties the slot, may time several thread counts, then creates and warms up
 * the recognizer and installs it. The slot's mutex guards the swaps, while creating and warming up
 * run outside it. The installs counter and the still_chosen hook let slow work notice that it has
 * been overtaken. A recognizer started with one thread can later be replaced by one with more.
 */
#include "speech/asr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "ascii.h"
#include "base/data_dir.h"
#include "base/file_io.h"
#include "base/trial_run.h"
#include "engine/asr_api.h"
#include "engine/library.h"
#include "log.h"
#include "platform/heap.h"
#include "base/threads.h"
#include "speech/decode_windows.h"
#include "speech/streaming.h"
#include "unicode.h"
#include "audio/wav.h"

namespace qorv {
namespace {

constexpr const char* kLogTarget = "qorv_voice";
constexpr const char* kCreateFailed = kRecognizerCreateFailed;
// Lives inside the model folder. Its name matches none of the scan's patterns, so writing it does
// not change the signature it holds.
constexpr const char* kProofFile = ".proven";

// `message` with its causes, outermost first.
Error make_error(std::string message, std::vector<std::string> causes = {}) {
    // Built from the innermost cause outwards: causes {A, B} with message M start as B, are
    // wrapped in A and then in M. The loop starts at the second to last cause because the last one
    // is the core.
    if (causes.empty()) return Error(std::move(message));
    Error e(causes.back());
    for (size_t i = causes.size() - 1; i-- > 0;) e = e.context(causes[i]);
    return e.context(std::move(message));
}

bool ends_with(const std::string& s, std::string_view tail) {
    // The length test must come first: with a tail longer than s the subtraction would wrap round
    // and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

Error engine_load_error(const fs::path& folder, const engine::LoadError& e) {
    // Only messages that begin with "loading " gain the library name and folder; the others pass
    // through unchanged.
    if (e.message.rfind("loading ", 0) == 0)
        return Error(e.message).context(std::string("cannot load ") + engine::kSherpaFile +
                                        " from " + folder.string());
    return Error(e.message);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The files a scan chose, with sizes and times, so a replaced file voids an earlier proof.
std::optional<std::string> model_signature(const fs::path& folder) {
    auto scanned = scan_asr_model_files(folder);
    if (!scanned) return std::nullopt;
    const AsrModelFiles* files = &scanned.value();
    std::ostringstream out;
    // The kind leads the text, so files that now scan as another layout no longer match an old
    // proof.
    out << static_cast<int>(files->kind) << '\n';
    for (const fs::path* p :
         {&files->encoder, &files->decoder, &files->joiner, &files->model, &files->tokens}) {
        // Paths that the layout does not use are empty and leave no line.
        if (p->empty()) continue;
        auto line = trial_file_line(*p, p->filename().string());
        if (!line) return std::nullopt;
        out << *line;
    }
    return out.str();
}

}  // namespace

// --- Recognizer ---------------------------------------------------------------------------

Recognizer::Recognizer(Recognizer&& o) noexcept
    : api_(o.api_),
      handle_(o.handle_),
      strings_(std::move(o.strings_)),
      threads_(o.threads_),
      provider_(std::move(o.provider_)),
      kind_(o.kind_) {
    // The handle has one owner. Without this the moved-from object would destroy it as well.
    o.handle_ = nullptr;
}

Recognizer& Recognizer::operator=(Recognizer&& o) noexcept {
    if (this != &o) {
        // The old handle goes first, through the api it was made with, before api_ is overwritten.
        if (handle_) api_->DestroyOfflineRecognizer(handle_);
        api_ = o.api_;
        handle_ = o.handle_;
        strings_ = std::move(o.strings_);
        threads_ = o.threads_;
        provider_ = std::move(o.provider_);
        kind_ = o.kind_;
        o.handle_ = nullptr;
    }
    return *this;
}

Recognizer::~Recognizer() {
    if (handle_) {
        // A destructor must not let an exception out, as that would end the program.
        try {
            api_->DestroyOfflineRecognizer(handle_);
        } catch (...) {
        }
    }
}

// A C string ends at its first NUL, so a path holding one would reach the engine cut short. Such a
// path gives nullopt instead.
std::optional<std::string> path_to_c_string(const fs::path& p) {
    std::string s = p.string();
    if (s.find('\0') != std::string::npos) return std::nullopt;
    return s;
}

// Checks every needed file, fills the engine's config and creates the handle. The order matters:
// the strings must be stored in r before the config points at them, and must stay put until the
// create call returns.
Result<Recognizer> load_offline_recognizer(const fs::path& engine_folder,
                                           const AsrModelFiles& files, int32_t threads,
                                           std::string_view provider) {
    auto loaded = engine::load_engine(engine_folder);
    if (auto* e = std::get_if<engine::LoadError>(&loaded))
        return engine_load_error(engine_folder, *e);
    const engine::SherpaApi* api = std::get<const engine::SherpaApi*>(loaded);

    Recognizer r;
    r.api_ = api;
    // Zero and negative counts become 1.
    r.threads_ = threads >= 2 ? threads : 1;
    r.provider_ = std::string(provider);
    r.kind_ = files.kind;
    r.strings_.reserve(8);  // the config points into these; no reallocation while filling it

    std::vector<const fs::path*> needed;
    switch (files.kind) {
        case AsrModelKind::Transducer:
            needed = {&files.encoder, &files.decoder, &files.joiner};
            break;
        case AsrModelKind::EncoderDecoder:
            needed = {&files.encoder, &files.decoder};
            break;
        case AsrModelKind::SingleModel:
            needed = {&files.model};
            break;
    }
    needed.push_back(&files.tokens);
    // A missing file is reported by name instead of the engine's bare refusal.
    for (const fs::path* p : needed)
        if (!is_regular(*p)) return make_error(kCreateFailed, {p->string() + " does not exist"});

    // Stores the path in r and returns a pointer into it. At most four paths are kept, below the
    // reserved eight, so earlier pointers stay valid; a reallocation could move short strings,
    // whose characters sit inside the string object. A null return means the path holds a NUL.
    auto keep = [&r](const fs::path& p) -> const char* {
        auto s = path_to_c_string(p);
        if (!s) return nullptr;
        r.strings_.push_back(std::move(*s));
        return r.strings_.back().c_str();
    };

    SherpaOnnxOfflineRecognizerConfig c{};
    // The same rate that decode passes with the samples.
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 80;
    auto& m = c.model_config;
    switch (files.kind) {
        case AsrModelKind::Transducer:
            m.transducer.encoder = keep(files.encoder);
            m.transducer.decoder = keep(files.decoder);
            m.transducer.joiner = keep(files.joiner);
            m.model_type = "nemo_transducer";
            if (!m.transducer.encoder || !m.transducer.decoder || !m.transducer.joiner)
                return make_error(kCreateFailed, {"a model path holds a NUL byte"});
            break;
        case AsrModelKind::EncoderDecoder:
            m.whisper.encoder = keep(files.encoder);
            m.whisper.decoder = keep(files.decoder);
            m.whisper.language = "pl";
            m.whisper.task = "transcribe";
            m.whisper.tail_paddings = -1;
            if (!m.whisper.encoder || !m.whisper.decoder)
                return make_error(kCreateFailed, {"a model path holds a NUL byte"});
            break;
        case AsrModelKind::SingleModel:
            m.omnilingual.model = keep(files.model);
            if (!m.omnilingual.model)
                return make_error(kCreateFailed, {"a model path holds a NUL byte"});
            break;
    }
    m.tokens = keep(files.tokens);
    if (!m.tokens) return make_error(kCreateFailed, {"the tokens path holds a NUL byte"});
    m.num_threads = r.threads_;
    m.provider = r.provider_.c_str();
    c.decoding_method = "greedy_search";
    c.max_active_paths = 4;

    try {
        r.handle_ = api->CreateOfflineRecognizer(&c);
    } catch (const std::exception& e) {
        return make_error(kCreateFailed, {e.what()});
    } catch (...) {
        return make_error(kCreateFailed, {"unknown engine exception"});
    }
    // The engine can also refuse by returning null without an exception, and then there is no
    // cause to add.
    if (!r.handle_) return make_error(kCreateFailed);
    return r;
}

// One engine pass: the only place that hands samples to the engine.
Result<std::string> Recognizer::decode(std::span<const float> samples) {
    // Some engine paths divide by the sample count or take the maximum of no features.
    if (samples.size() < kMinDecodeSamples) return std::string();
    const auto* api = api_;
    const SherpaOnnxOfflineStream* stream = nullptr;
    try {
        stream = api->CreateOfflineStream(handle_);
    } catch (const std::exception& e) {
        return make_error("cannot create a stream", {e.what()});
    }
    if (!stream) return make_error("cannot create a stream");
    // Destroys the stream on every way out below, including the error returns. Its destructor
    // swallows exceptions because it may run while another one is being handled.
    struct StreamGuard {
        const engine::SherpaApi* api;
        const SherpaOnnxOfflineStream* s;
        ~StreamGuard() {
            try {
                api->DestroyOfflineStream(s);
            } catch (...) {
            }
        }
    } guard{api, stream};

    std::string text;
    try {
        // The engine takes a 32-bit count, so a longer span is cut at INT32_MAX instead of
        // wrapping to a negative number.
        auto n = static_cast<int32_t>(std::min<size_t>(samples.size(), INT32_MAX));
        api->AcceptWaveformOffline(stream, 16000, samples.data(), n);
        api->DecodeOfflineStream(handle_, stream);
        const SherpaOnnxOfflineRecognizerResult* res = api->GetOfflineStreamResult(stream);
        if (res) {
            // The text is copied before the result is destroyed, because the characters belong to
            // the engine's result. A null result or text leaves the answer empty, which counts as
            // success.
            if (res->text) text = std::string(unicode::trim(unicode::sanitize_utf8(res->text)));
            api->DestroyOfflineRecognizerResult(res);
        }
    } catch (const std::exception& e) {
        return make_error("recognition failed", {e.what()});
    } catch (...) {
        return make_error("recognition failed", {"unknown engine exception"});
    }
    return text;
}

Result<std::string> recognize_samples(Recognizer& rec, std::span<const float> samples) {
    // Only an encoder-decoder model stops reading at 30 s; the other kinds take any length.
    if (rec.kind_ != AsrModelKind::EncoderDecoder) return rec.decode(samples);
    // The windows are decoded in order and their texts joined. One failing window fails the whole
    // call, and the texts gathered so far are dropped.
    std::vector<std::string> texts;
    for (const SampleRange& w : split_decode_windows(samples)) {
        auto text = rec.decode(samples.subspan(w.start, w.size()));
        if (!text) return text.error();
        texts.push_back(std::move(text.value()));
    }
    return join_text_pieces(texts);
}

// Decides the layout from file names alone; no file is opened. The tokens file is required for
// every layout.
Result<AsrModelFiles> scan_asr_model_files(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return make_error("no model folder " + folder.string(), {ec.message()});
    while (it != end) {
        entries.push_back(it->path());
        it.increment(ec);
        if (ec) break;  // an entry that cannot be read ends the listing
    }
    // The listing in name order, as the Windows file system gives it.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

    // Finds a file whose lower-cased name contains the role and ends with the extension. A name
    // needs no exact form: "base-encoder.int8.onnx" serves as the encoder.
    auto pick = [&](std::string_view role, std::string_view ext) -> std::optional<fs::path> {
        std::vector<fs::path> hits;
        for (const auto& p : entries) {
            std::string name = ascii::to_lower(p.filename().string());
            if (name.find(role) != std::string::npos && ends_with(name, ext)) hits.push_back(p);
        }
        // Moves int8 files to the front and keeps name order within both groups, so of
        // encoder.int8.onnx and encoder.onnx the first is taken.
        std::stable_partition(hits.begin(), hits.end(), [](const fs::path& p) {
            return p.string().find("int8") != std::string::npos;
        });
        if (hits.empty()) return std::nullopt;
        return hits.front();
    };

    AsrModelFiles f;
    auto tokens = pick("tokens", ".txt");
    if (!tokens) return make_error("tokens.txt missing in " + folder.string());
    f.tokens = *tokens;
    auto encoder = pick("encoder", ".onnx");
    auto decoder = pick("decoder", ".onnx");
    auto joiner = pick("joiner", ".onnx");
    // Must be tested before the pair below, since a folder with a joiner also has an encoder and a
    // decoder and would otherwise pass as that kind.
    if (encoder && decoder && joiner) {
        f.kind = AsrModelKind::Transducer;
        f.encoder = *encoder;
        f.decoder = *decoder;
        f.joiner = *joiner;
        return f;
    }
    if (encoder && decoder) {
        f.kind = AsrModelKind::EncoderDecoder;
        f.encoder = *encoder;
        f.decoder = *decoder;
        return f;
    }
    if (auto model = pick("model", ".onnx")) {
        f.kind = AsrModelKind::SingleModel;
        f.model = *model;
        return f;
    }
    return make_error("unknown model layout in " + folder.string());
}

// Chooses a folder but does not promise a usable model; the scan judges that. When nothing is
// found the regular folder is still returned, so the error names the place where the model
// belongs.
fs::path asr_model_installed(const fs::path& models, std::string_view id) {
    fs::path dir = model_kind_dir(models, "asr", id);
    if (is_regular(dir / "tokens.txt")) return dir;
    {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // A folder with any entry at all counts, even without tokens.txt, and so wins over the
        // legacy place.
        if (!ec && it != fs::directory_iterator()) return dir;
    }
    std::string older;
    if (id == "whisper-turbo")
        older = "whisper-turbo";
    else if (id == "parakeet-v3")
        older = "parakeet";
    if (!older.empty()) {
        fs::path legacy = models.parent_path() / "dyktowanie-test" / "models" / older;
        std::error_code ec;
        if (fs::is_directory(legacy, ec)) return legacy;
    }
    return dir;
}

// --- Child-process check ------------------------------------------------------------------

std::optional<int> run_asr_model_check(std::span<const std::string> args) {
    // nullopt tells the caller that this is not a check run. Otherwise the value is an exit code:
    // 0 when the model loaded and decoded, 2 for wrong arguments or any failure.
    if (args.size() < 2 || args[1] != kSwitchCheckAsrModel) return std::nullopt;
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s %s ENGINE_FOLDER MODEL_FOLDER\n", args[0].c_str(),
                     std::string(kSwitchCheckAsrModel).c_str());
        return 2;
    }
    auto fail = [](const Error& e) {
        std::fprintf(stderr, "%s\n", e.chain().c_str());
        return 2;
    };
    auto scanned = scan_asr_model_files(args[3]);
    if (!scanned) return fail(scanned.error());
    auto loaded = load_offline_recognizer(args[2], scanned.value(), 1, kProviderCpu);
    if (!loaded) return fail(loaded.error());
    // One second at 16 kHz. Loading alone does not prove the model, so a real decode is run as
    // well; the text it gives is ignored.
    std::vector<float> silence(16000, 0.0f);
    auto text = recognize_samples(loaded.value(), silence);
    if (!text) return fail(text.error());
    return 0;
}

bool asr_model_proven(const fs::path& folder) {
    // The signature is computed afresh each time, so the marker holds only while the chosen files
    // are unchanged. A folder that cannot be scanned is not proven.
    auto sig = model_signature(folder);
    return sig && trial_marker_holds(folder / kProofFile, *sig);
}

void mark_asr_model_proven(const fs::path& folder) {
    if (auto sig = model_signature(folder)) write_trial_marker(folder / kProofFile, *sig);
}

Status check_asr_model_in_child(const fs::path& program, const fs::path& engine_folder,
                                const fs::path& model_folder) {
    // The arguments follow the order that run_asr_model_check reads: the switch, the engine
    // folder, then the model folder.
    return run_trial(
        program, {std::string(kSwitchCheckAsrModel), engine_folder.string(), model_folder.string()},
        "model check", kCreateFailed, "cannot check the model");
}

// --- Thread tuning ------------------------------------------------------------------------

unsigned processor_count() {
    unsigned n = std::thread::hardware_concurrency();
    // The standard library may answer 0 when the count is unknown; 4 is assumed then.
    return n == 0 ? 4 : n;
}

// Returns nullopt when no candidate could be timed, and the caller then keeps its own thread
// count.
std::optional<int32_t> tune_thread_count(unsigned cores, const TuneTrial& trial) {
    std::optional<int32_t> best;
    float best_time = 0;
    for (int32_t candidate : kTuneCandidates) {
        if (static_cast<unsigned>(candidate) > cores) continue;
        auto t = trial(candidate);
        if (!t) continue;
        qlog::info(kLogTarget, "asr with {} threads: {:.2f} s", candidate, *t);
        // A later candidate must beat the best so far by more than 5 percent. With a best of 2.00
        // s the limit is 1.90 s: 1.95 s changes nothing, 1.85 s takes over. This keeps small
        // timing noise from deciding.
        if (!best || *t < 0.95f * best_time) {
            best = candidate;
            best_time = *t;
        }
    }
    return best;
}

// --- The load thread ----------------------------------------------------------------------

std::optional<fs::path> pick_tuning_recording(std::span<const Entry> newest_first,
                                              const fs::path& recordings_dir) {
    // The first entry that passes every test wins, which is the newest suitable one. Both length
    // limits are inclusive.
    for (const auto& e : newest_first) {
        if (e.audio_secs < kTuneMinSecs || e.audio_secs > kTuneMaxSecs) continue;
        // Checked before joining, because an absolute path on the right of the slash operator
        // would replace recordings_dir.
        if (!e.wav || !is_plain_file_name(*e.wav)) continue;
        fs::path p = recordings_dir / *e.wav;
        if (is_regular(p)) return p;
    }
    return std::nullopt;
}

std::optional<std::vector<float>> load_tuning_recording(std::span<const Entry> newest_first,
                                                        const fs::path& recordings_dir) {
    auto path = pick_tuning_recording(newest_first, recordings_dir);
    if (!path) return std::nullopt;
    auto wav = load_wav(*path);
    if (auto* w = std::get_if<WavData>(&wav)) return std::move(w->samples);
    return std::nullopt;
}

namespace {

// A first pass, so the first dictation is as fast as the later ones: over the start of
// `recording` when there is one, else over a second of silence.
void warm_up(Recognizer& rec, std::span<const float> recording) {
    // At most 64000 samples are used, which is 4 s at 16 kHz, so a long recording does not hold up
    // the load.
    if (!recording.empty()) {
        (void)recognize_samples(rec, recording.first(std::min<size_t>(recording.size(), 64000)));
        return;
    }
    std::vector<float> silence(16000, 0.0f);
    (void)recognize_samples(rec, silence);
}

}  // namespace

// Runs one whole load and reports through the hooks, each of which may be empty. A superseded load
// returns early without installing anything or showing a result.
AsrLoadOutcome asr_load_thread(const AsrLoadJob& job, RecognizerSlot& slot,
                               const AsrLoadHooks& hooks) {
    const std::string& name = job.display_name.empty() ? job.model_id : job.display_name;
    if (hooks.show_loading) hooks.show_loading("Wczytuję " + name + "…");
    fs::path folder = asr_model_installed(job.models_folder, job.model_id);
    auto t0 = std::chrono::steady_clock::now();
    AsrLoadOutcome out;
    // Asked with the slot's lock held, so no newer load can install between the answer and ours.
    auto superseded = [&] {
        out.superseded = hooks.still_chosen && !hooks.still_chosen();
        if (out.superseded) qlog::info(kLogTarget, "{}: another model was chosen meanwhile", name);
        return out.superseded;
    };

    // Common end of a failed load. It empties the slot, so after a failure no earlier model keeps
    // answering under the new choice.
    auto fail = [&](const Error& e) {
        qlog::error(kLogTarget, "asr load: {}", e.chain());
        std::optional<Recognizer> old;  // destroyed outside the slot's lock
        {
            std::lock_guard lock(slot.mu);
            if (superseded()) return out;
            old = std::move(slot.recognizer);
            // Moving out of an optional leaves it engaged with an emptied recognizer, so the reset
            // is what makes the slot really empty.
            slot.recognizer.reset();
            slot.raise.reset();
            ++slot.installs;
            slot.model_id.clear();
        }
        out.error = e;
        // Noted before the status line is shown: showing it rebuilds the cards, which read it.
        if (hooks.outcome) hooks.outcome(out.error);
        // An installed model is not missing when the engine itself could not be written out.
        const bool engine_at_fault = !job.engine_problem.empty() && !folder.empty();
        if (hooks.show_result)
            hooks.show_result(engine_at_fault ? "Silnik mowy: " + job.engine_problem
                                              : "Brak modelu " + name + " · pobierz w Katalogu",
                              false);
        return out;
    };

    auto scanned = scan_asr_model_files(folder);
    // A model never loaded here is tried in a child first: a file of the wrong kind ends that
    // process only.
    if (scanned && !job.check_program.empty() && !asr_model_proven(folder)) {
        if (auto checked = check_asr_model_in_child(job.check_program, job.engine_folder, folder);
            !checked)
            return fail(checked.error());
        mark_asr_model_proven(folder);
    }

    {
        std::lock_guard lock(slot.mu);
        if (superseded()) return out;  // the newer choice may be in the slot already
        // The old recognizer is released before the new one is made, so this load does not keep
        // two models in memory. Until the install below, the slot is empty.
        slot.recognizer.reset();
        slot.raise.reset();
        ++slot.installs;
        slot.model_id.clear();
    }

    std::optional<std::vector<float>> tuning;
    // Fetched even when no tuning is due, because warm_up uses the recording too.
    if (hooks.tuning_recording) tuning = hooks.tuning_recording();

    int32_t threads = job.threads;
    // Thread counts are timed on the processor only, and just once: a job already tuned or running
    // on the graphics card skips this.
    if (tuning && !job.tuned && !job.cuda_active && scanned) {
        if (hooks.show_tuning) hooks.show_tuning("Dopasowuję do procesora…");
        const auto& files = scanned.value();
        // Each candidate gets its own recognizer, freed before the next is made. The first pass is
        // left out of the timing because it carries one-time start-up costs; only the second is
        // measured.
        auto best = tune_thread_count(processor_count(), [&](int32_t n) -> std::optional<float> {
            auto r = load_offline_recognizer(job.engine_folder, files, n, kProviderCpu);
            if (!r) return std::nullopt;
            Recognizer* rec = &r.value();
            (void)recognize_samples(*rec, *tuning);
            auto start = std::chrono::steady_clock::now();
            (void)recognize_samples(*rec, *tuning);
            return static_cast<float>(seconds_since(start));
        });
        if (best) {
            if (hooks.store_tuned) hooks.store_tuned(*best);
            threads = *best;
        }
    }

    if (!scanned) return fail(scanned.error());
    const auto& files = scanned.value();

    std::optional<Recognizer> rec;
    if (job.cuda_active) {
        auto r = load_offline_recognizer(job.engine_folder, files, threads, kProviderCuda);
        if (r) {
            rec.emplace(std::move(r.value()));
            out.gpu = true;
        } else {
            // A graphics card failure is not the end of the load: rec stays empty and the
            // processor path below takes over.
            qlog::warn(kLogTarget, "cuda: {}", r.error().chain());
        }
    }
    std::optional<RecognizerRaise> raise;
    if (!rec) {
        // With threads at 6, the recognizer is created with 1 and the raise remembers 6 for
        // raise_recognizer_threads. With threads at 1 there is nothing to raise.
        const bool one = job.one_thread_until_dictation && threads > 1;
        if (one) raise = RecognizerRaise{job.engine_folder, files, threads};
        auto r = load_offline_recognizer(job.engine_folder, files, one ? 1 : threads, kProviderCpu);
        if (!r) return fail(r.error());
        rec.emplace(std::move(r.value()));
    }
    warm_up(*rec, tuning ? std::span<const float>(*tuning) : std::span<const float>());

    // Read from the recognizer, so it tells what is in use now: 1 while a raise is waiting, not
    // the planned count.
    out.threads = rec->threads();
    {
        std::lock_guard lock(slot.mu);
        // Asked again because creating and warming up take time and run without the lock. An
        // overtaken recognizer is dropped here.
        if (superseded()) return out;
        slot.recognizer.reset();  // another load may have finished meanwhile
        slot.recognizer.emplace(std::move(*rec));
        // Empty after a graphics card load or a direct one, which also clears what an earlier load
        // left behind.
        slot.raise = std::move(raise);
        ++slot.installs;
        slot.model_id = job.model_id;
    }
    out.loaded = true;
    if (hooks.outcome) hooks.outcome(std::nullopt);
    qlog::info(kLogTarget, "{} loaded in {:.1f} s ({} threads)", name, seconds_since(t0),
               out.threads);
    if (hooks.show_result)
        hooks.show_result(name + (out.gpu ? " · karta graficzna" : " · lokalnie"), true);
    return out;
}

// Replaces the one-thread recognizer by one with the planned count. The slow creation runs without
// the lock, so the old recognizer stays usable until the swap. Returns true only when the swap
// took place.
bool raise_recognizer_threads(RecognizerSlot& slot) {
    std::optional<RecognizerRaise> raise;
    std::uint64_t installs = 0;
    {
        std::lock_guard lock(slot.mu);
        raise = std::exchange(slot.raise, std::nullopt);  // one raise at a time
        // Remembered so that the swap can tell whether a load touched the slot meanwhile.
        installs = slot.installs;
    }
    if (!raise) return false;
    auto t0 = std::chrono::steady_clock::now();
    auto r =
        load_offline_recognizer(raise->engine_folder, raise->files, raise->threads, kProviderCpu);
    // The raise has already been taken from the slot and is not put back, so it is not tried again
    // until another load sets one.
    if (!r) {
        qlog::warn(kLogTarget, "asr: staying with one thread: {}", r.error().chain());
        return false;
    }
    warm_up(r.value(), {});
    std::optional<Recognizer> old;  // destroyed after the lock is let go
    {
        std::lock_guard lock(slot.mu);
        // If installs was 3 at the start and a load has since emptied the slot, it is now 4 and
        // the new recognizer is discarded; it may belong to a model no longer chosen.
        if (slot.installs != installs || !slot.recognizer) return false;
        old = std::move(slot.recognizer);
        slot.recognizer.emplace(std::move(r.value()));
    }
    // Freed before the next call, so that the memory of the old recognizer can be part of what is
    // given back.
    old.reset();
    platform::return_free_memory();
    qlog::info(kLogTarget, "asr: {} threads from now on (made in {:.1f} s)", raise->threads,
               seconds_since(t0));
    return true;
}

// Never waits for the lock, so the caller is not held up by a running recognition. The look at
// slot->raise only avoids a needless thread; the worker takes the raise under the lock itself, so
// of two workers only one gets it.
void raise_recognizer_threads_later(std::shared_ptr<RecognizerSlot> slot) {
    {
        std::unique_lock lock(slot->mu, std::try_to_lock);
        // Held for a recognition: the next start looks again.
        if (!lock.owns_lock() || !slot->raise) return;
    }
    // The worker owns a share of the slot, which keeps it alive even if the caller lets go of its
    // own.
    spawn_worker([slot = std::move(slot)] { raise_recognizer_threads(*slot); });
}

// Job, slot and hooks move into the worker, so nothing refers back to the caller's stack. The
// hooks are therefore called on that thread, not on the caller's.
void spawn_asr_load(AsrLoadJob job, std::shared_ptr<RecognizerSlot> slot, AsrLoadHooks hooks) {
    spawn_worker([job = std::move(job), slot = std::move(slot), hooks = std::move(hooks)] {
        asr_load_thread(job, *slot, hooks);
    });
}

}  // namespace qorv
