#include "dictation/dictation.h"

#include <system_error>
#include <thread>

#include "speech/asr.h"
#include "dictation/corrections.h"
#include "plural.h"
#include "base/data_dir.h"
#include "base/file_io.h"
#include "llm/localllm.h"
#include "log.h"
#include "platform/heap.h"
#include "records/settings_json.h"
#include "unicode.h"
#include "audio/wav.h"

namespace qorv {

namespace {

constexpr const char* kLog = "qorv_voice";
constexpr std::string_view kBuiltinProvider = "builtin";

// A paste that failed is not reported as pasted; the text still reaches the history.
StatusNotice notice_paste_failed() {
    return {"Nie udało się wkleić · tekst jest w Historii", "", "", 4000};
}

bool stale(const AppState& app, std::uint64_t generation) {
    return app.dictation_generation.load() != generation;
}

std::int64_t system_unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string pasted_text(std::size_t n) {
    return "Wklejone · " + polish_count(n, "słowo", "słowa", "słów");
}

std::size_t count_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (auto [offset, cp] : unicode::code_points(text)) {
        bool space = unicode::is_white_space(cp);
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

std::string provider_short_name(std::string_view name) {
    std::string out;
    constexpr std::string_view google = "Google ";
    for (std::size_t pos = 0; pos < name.size();) {
        if (name.substr(pos, google.size()) == google) {
            pos += google.size();
        } else {
            out += name[pos++];
        }
    }
    if (auto cut = out.find(" ("); cut != std::string::npos) out.resize(cut);
    return out;
}

std::string_view ai_failure_word(std::string_view message) {
    auto has = [&](std::string_view key) { return message.find(key) != std::string_view::npos; };
    if (has("brak klucza")) return "brak klucza API";
    if (has("nie wybrano modelu")) return "nie wybrano modelu";
    if (has("HTTP 401") || has("HTTP 403")) return "klucz odrzucony";
    if (has("HTTP 429")) return "limit zapytań";
    if (has("HTTP 404")) return "nie ma takiego modelu";
    if (has("HTTP")) return "błąd dostawcy";
    return "brak połączenia";
}

namespace {

// The recording as consecutive pieces, written piece by piece.
std::optional<std::string> write_recording_pieces(const std::filesystem::path& dir,
                                                  std::uint64_t at,
                                                  std::span<const std::span<const float>> samples) {
    (void)create_private_directories(dir);  // a folder that cannot be made fails the claim
    for (int i = 0; i < 1000; ++i) {
        std::string name = std::to_string(at) + (i ? "-" + std::to_string(i) : "") + ".wav";
        // Claim the name first, so two dictations finishing in the same second never share it
        // (nor one a link planted there).
        if (const std::error_code claimed = claim_new_file(dir / name)) {
            if (claimed == std::errc::file_exists) continue;
            return std::nullopt;
        }
        if (write_wav(dir / name, samples)) return std::nullopt;  // the file is removed then
        return name;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> write_recording(const std::filesystem::path& dir, std::uint64_t at,
                                           std::span<const float> samples) {
    return write_recording_pieces(dir, at, {&samples, 1});
}

std::optional<std::string> write_recording(const std::filesystem::path& dir, std::uint64_t at,
                                           const SampleView& samples) {
    return write_recording_pieces(dir, at, samples.spans());
}

void add_history_entry(std::vector<Entry>& history, Entry entry,
                       const std::filesystem::path& recordings) {
    history.insert(history.begin(), std::move(entry));
    if (history.size() > kHistoryLimit) history.resize(kHistoryLimit);
    for (std::size_t i = kRecordingsKept; i < history.size(); ++i) {
        auto& wav = history[i].wav;
        if (!wav) continue;
        if (is_plain_file_name(*wav)) {
            std::error_code ec;
            std::filesystem::remove(recordings / *wav, ec);
        }
        wav.reset();
    }
}

namespace {

// Whether a dictation's recording and entry both reached the disk; the entry is in the history
// in memory either way.
struct Kept {
    bool on_disk = true;
    bool no_space = false;  // for want of space
};

// The disk of the data folder has no room for a recording of `samples`.
bool no_room_for(const std::filesystem::path& data_dir, const SampleView& samples) {
    std::error_code ec;
    const auto space = std::filesystem::space(data_dir, ec);
    return !ec && space.available < 44 + 2 * std::uintmax_t(samples.size());
}

// The recording's file and the history entry, as every dictation that was heard ends. Where the
// disk has no room for the history's text, its new recording goes to make room: what was said
// outweighs its sound.
Kept keep_in_history(const std::shared_ptr<AppState>& app, const DictationPorts& ports, Entry entry,
                     const SampleView& samples) {
    const auto recordings = recordings_dir(ports.data_dir);
    Kept kept;
    entry.wav = write_recording(recordings, entry.at, samples);
    if (!entry.wav) {
        kept = {false, no_room_for(ports.data_dir, samples)};
        qlog::error(kLog, "recording: not written{}; the entry has none",
                    kept.no_space ? ", the disk is full" : "");
    }
    auto history = lock_history(*app);  // after start-up's read of the file
    add_history_entry(*history, std::move(entry), recordings);
    IoResult saved = save_history_of(app, *history, ports.data_dir);
    if (!saved && is_out_of_space(saved.cause) && history->front().wav) {
        std::error_code ec;
        std::filesystem::remove(recordings / *history->front().wav, ec);
        history->front().wav.reset();
        qlog::warn(kLog, "recording: removed again to make room for the history");
        kept = {false, true};
        saved = save_history_of(app, *history, ports.data_dir);
    }
    if (!saved) kept = {false, kept.no_space || is_out_of_space(saved.cause)};
    return kept;
}

std::uint64_t entry_time(const DictationPorts& ports) {
    const std::int64_t now = ports.unix_now ? ports.unix_now() : system_unix_now();
    return now < 0 ? 0 : std::uint64_t(now);
}

float audio_secs(const DictationJob& job) {
    return float(job.samples.size()) / float(kRecordingRate);
}

void post_pill(const DictationPorts& ports, PillState state, const std::string& text,
               const std::string& second = "", const std::string& label = "") {
    if (ports.pill) ports.pill->post_pill_state(state, text, second, label);
}

// A quit that cannot wait for the rest keeps the recording, and what was heard of it, in
// the history: the user can listen to it after the next start.
void keep_when_abandoned(DictationsInFlight::Ticket& ticket, const std::shared_ptr<AppState>& app,
                         const DictationPorts& ports, const DictationJob& job) {
    ticket.on_abandon([app, &ports, &job](const std::string& heard) {
        Entry entry;
        entry.at = entry_time(ports);
        entry.raw = entry.text = heard;
        entry.audio_secs = audio_secs(job);
        if (auto s = app->settings.lock(); job.mode_index < s->modes.size())
            entry.mode = s->modes[job.mode_index].name;
        (void)keep_in_history(app, ports, std::move(entry), job.samples);
        qlog::warn(kLog, "quit: a dictation still being processed was kept with its recording");
    });
}

struct Recognised {
    Result<std::string> text;
    std::uint64_t asr_ms = 0;
};

// The recording's text: the streaming worker's final text, else one offline pass.
Recognised recognise(AppState& app, const DictationPorts& ports, DictationJob& job) {
    const auto started = std::chrono::steady_clock::now();
    Result<std::string> text = recognize_dictation(std::move(job.stream), std::move(job.closing),
                                                   job.samples, app.recognizer, ports.stream_wait);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const std::uint64_t asr_ms =
        elapsed.count() < 0
            ? 0
            : std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return {std::move(text), asr_ms};
}

// Counts the uses of each pair heard in the text and corrects it; a text the dictionary
// changed saves the settings (with the counts).
Corrected apply_dictionary(Settings& s, const std::string& text,
                           const std::filesystem::path& data_dir) {
    const std::string lower = unicode::to_lower(text);
    for (Pair& p : s.dictionary.pairs) {
        std::string heard = unicode::to_lower(unicode::trim(p.heard));
        if (!heard.empty() && lower.find(heard) != std::string::npos) ++p.uses;
    }
    Corrected corrected = apply_corrections(s.dictionary, text);
    if (corrected.fixes > 0) (void)save_settings(s, data_dir);
    return corrected;
}

// The mode a dictation runs in, as the settings held it when the text was corrected.
struct ModeChoice {
    Mode mode;
    std::optional<Provider> provider;
    bool offline = false;
};

ModeChoice choose_mode(const Settings& s, std::uint64_t mode_index) {
    ModeChoice choice;
    choice.mode.verb.clear();
    if (mode_index < s.modes.size()) choice.mode = s.modes[mode_index];
    for (const Provider& p : s.providers) {
        if (p.id == choice.mode.provider) {
            choice.provider = p;
            break;
        }
    }
    choice.offline = s.offline;
    return choice;
}

// What a heard dictation carries from step to step.
struct Heard {
    std::string text;  // recognised, trimmed
    std::uint64_t asr_ms = 0;
    Corrected corrected;
    ModeChoice choice;
};

// The history's entry: `kept` is the text the dictation ends with, `ai` the provider whose
// answer it is (empty: the model did not run or failed).
Entry history_entry(const DictationPorts& ports, const DictationJob& job, const Heard& heard,
                    const std::string& kept, const std::string& ai) {
    Entry entry;
    entry.at = entry_time(ports);
    entry.raw = ai.empty() ? heard.text : heard.corrected.text;
    entry.text = kept;
    entry.fixes = heard.corrected.fixes;
    entry.audio_secs = audio_secs(job);
    entry.asr_ms = heard.asr_ms;
    entry.mode = heard.choice.mode.name;
    entry.ai = ai;
    return entry;
}

// The recording's file and the history entry, then the pages that show them. None when a quit
// kept the dictation already.
std::optional<Kept> store(const std::shared_ptr<AppState>& app, const DictationPorts& ports,
                          DictationsInFlight::Ticket& ticket, const DictationJob& job,
                          Entry entry) {
    Kept kept;
    if (!ticket.save([&] { kept = keep_in_history(app, ports, std::move(entry), job.samples); }))
        return std::nullopt;
    if (ports.refresh_dashboard) ports.refresh_dashboard();
    return kept;
}

// The mode's model, else the provider's; with neither, the provider's list picks one, which
// is saved as the provider's.
std::string model_for(AppState& app, const DictationPorts& ports, const Mode& mode,
                      const Provider& provider) {
    std::string model = unicode::trim(mode.model).empty() ? provider.model : mode.model;
    if (!unicode::trim(model).empty()) return model;
    auto listed = list_provider_models(app.models_folder, provider, ports.keys, ports.llm_limits);
    if (!listed.ok()) return model;
    auto picked = pick_default_model(provider.id, listed.value());
    if (!picked) return model;
    auto s = app.settings.lock();
    for (Provider& p : s->providers) {
        if (p.id == provider.id) {
            p.model = *picked;
            break;
        }
    }
    (void)save_settings(*s, ports.data_dir);
    return *picked;
}

void note_provider_works(AppState& app, const std::string& provider_id) {
    auto status = app.provider_status.lock();
    auto it = status->find(provider_id);
    if (it != status->end())
        it->second.state = ProviderState::Working;
    else
        status->emplace(provider_id, ProviderStatus{"Działa", ProviderState::Working, {}});
}

void note_provider_failed(AppState& app, const std::string& provider_id,
                          const std::string& failure) {
    auto status = app.provider_status.lock();
    std::vector<std::string> models;
    if (auto it = status->find(provider_id); it != status->end())
        models = std::move(it->second.models);
    (*status)[provider_id] =
        ProviderStatus{"Ostatnie dyktowanie: " + failure, ProviderState::Failed, std::move(models)};
}

struct ModeRun {
    bool stale = false;   // a newer recording or a cancel came while the model ran
    std::string text;     // what is pasted: the model's answer, else the corrected text
    std::string ai_name;  // the provider's short name when its answer is pasted
    std::optional<std::string> ai_failure;  // the model's error message
};

// The mode's language model, when the mode has one that can run; the corrected text is the
// fallback.
ModeRun run_mode(AppState& app, const DictationPorts& ports, const Heard& heard,
                 std::uint64_t generation) {
    ModeRun run;
    run.text = heard.corrected.text;
    const ModeChoice& choice = heard.choice;
    const bool run_model =
        !choice.offline && choice.mode.ai && choice.provider &&
        (!choice.provider->base_url.empty() || choice.provider->id == kBuiltinProvider);
    if (!run_model) return run;
    const Provider& provider = *choice.provider;
    const std::string short_name = provider_short_name(provider.name);
    post_pill(ports, PillState::AiWorking, choice.mode.verb, short_name);
    const std::string model = model_for(app, ports, choice.mode, provider);
    auto server = local_server(app);
    auto answer = run_mode_llm(*server, provider, model, choice.mode.instruction,
                               heard.corrected.text, ports.keys, ports.llm_limits);
    if (answer.ok()) {
        note_provider_works(app, provider.id);
        run.stale = stale(app, generation);
        if (run.stale) return run;
        run.text = std::move(answer.value());
        run.ai_name = short_name;
    } else {
        qlog::error(kLog, "ai ({}): {}", provider.name, answer.error().chain());
        run.ai_failure = answer.error().message();
        note_provider_failed(app, provider.id, *run.ai_failure);
        run.stale = stale(app, generation);
    }
    return run;
}

struct Told {
    bool quitting = false;
    bool paste_failed = false;
    bool undoable = false;
};

// Pastes the text into the focused window and tells the user how it went. Once the program
// is quitting nothing is pasted: the window the text was for may be going away with the
// session. A quit during the paste ends its waits there and then.
Told paste_and_tell(const DictationPorts& ports, NoticeAction& action, const ModeRun& run) {
    const bool quit_before = ports.in_flight && ports.in_flight->quitting();
    const PasteOutcome pasted = quit_before   ? PasteOutcome()
                                : ports.paste ? ports.paste(run.text)
                                              : PasteOutcome(Error("no paste"));
    const bool quitting = quit_before || pasted.quit;
    const bool paste_failed = pasted.error.has_value();
    if (paste_failed && !quitting) qlog::error(kLog, "paste: {}", pasted.error->chain());

    if (quitting) {
        qlog::info(kLog, "quit: the dictation is stored, not pasted");
    } else if (paste_failed) {
        set_status_notice(action, ports.pill, notice_paste_failed());
    } else if (run.ai_failure) {
        set_status_notice(action, ports.pill,
                          notice_ai_failed(std::string(ai_failure_word(*run.ai_failure))));
    } else if (pasted.told) {
        // The notice shown during the paste (the clipboard did not answer) stays readable.
        qlog::info(kLog, "pasted; the pill keeps the paste's notice");
    } else {
        // No undo where Ctrl+Z would suspend the job instead (a terminal).
        const std::string shown = pasted_text(count_words(run.text));
        qlog::info(kLog, "pill: {}", shown);
        action.set(pasted.undoable ? "undo" : "");
        post_pill(ports, PillState::Pasted, shown, "", pasted.undoable ? "Cofnij" : "");
        spawn_delayed_ui_action(ports.pill, 2, 500'000'000u);
    }
    if (run.ai_failure && ports.refresh_modes_page) ports.refresh_modes_page();
    return {quitting, paste_failed, pasted.undoable};
}

}  // namespace

DictationOutcome process_dictation(const std::shared_ptr<AppState>& app_ptr,
                                   const DictationPorts& ports, DictationJob job,
                                   DictationsInFlight::Ticket flight) {
    AppState& app = *app_ptr;
    // A local, so it ends (waiting for a keep step that runs) before the job it reads goes.
    DictationsInFlight::Ticket ticket = std::move(flight);
    keep_when_abandoned(ticket, app_ptr, ports, job);
    NoticeAction own_action;
    NoticeAction& action = ports.notice_action ? *ports.notice_action : own_action;
    // What a lost microphone heard is kept whatever the user does next: nothing of it is shown.
    const bool lost = job.mic_lost;

    if (!lost) post_pill(ports, PillState::Recognising, "Rozpoznaję…");
    Recognised recognised = recognise(app, ports, job);
    if (!lost && stale(app, job.generation)) return DictationOutcome::Stale;
    if (!recognised.text.ok()) {
        qlog::error(kLog, "asr: {}", recognised.text.error().chain());
        if (!lost) set_status_notice(action, ports.pill, notice_model_not_loaded());
        return DictationOutcome::RecognitionFailed;
    }
    Heard heard;
    heard.text = std::string(unicode::trim(recognised.text.value()));
    heard.asr_ms = recognised.asr_ms;
    ticket.heard(heard.text);
    if (heard.text.empty()) {
        if (!lost) set_status_notice(action, ports.pill, notice_recognised_nothing());
        return DictationOutcome::NothingRecognised;
    }

    {  // one look at the settings: the mode is the one of the dictionary that corrected it
        auto s = app.settings.lock();
        heard.corrected = apply_dictionary(*s, heard.text, ports.data_dir);
        heard.choice = choose_mode(*s, job.mode_index);
    }

    if (lost) {
        qlog::info(kLog, "the microphone was lost: the dictation is stored, not pasted");
        if (!store(app_ptr, ports, ticket, job,
                   history_entry(ports, job, heard, heard.corrected.text, "")))
            return DictationOutcome::KeptAtQuit;
        return DictationOutcome::KeptMicLost;
    }

    const ModeRun run = run_mode(app, ports, heard, job.generation);
    if (run.stale) return DictationOutcome::Stale;

    const Told told = paste_and_tell(ports, action, run);

    const std::optional<Kept> kept =
        store(app_ptr, ports, ticket, job, history_entry(ports, job, heard, run.text, run.ai_name));
    if (!kept) return DictationOutcome::KeptAtQuit;  // the quit kept it already
    if (told.quitting) return DictationOutcome::KeptAtQuit;
    // A failed paste's notice stays: it sends the user to the History, which holds the text.
    if (!kept->on_disk && !told.paste_failed)
        set_status_notice(action, ports.pill, notice_not_saved(kept->no_space, told.undoable));
    return told.paste_failed ? DictationOutcome::PasteFailed : DictationOutcome::Pasted;
}

void spawn_process_dictation(std::shared_ptr<AppState> app,
                             std::shared_ptr<const DictationPorts> ports, DictationJob job) {
    // Counted before the thread starts, so a quit that comes right now waits for it.
    DictationsInFlight::Ticket ticket;
    if (ports->in_flight) ticket = ports->in_flight->enter();
    std::thread([app = std::move(app), ports = std::move(ports), job = std::move(job),
                 ticket = std::move(ticket)]() mutable {
        process_dictation(app, *ports, std::move(job), std::move(ticket));
        platform::return_free_memory();  // what the dictation took goes back to the system
    }).detach();
}

}  // namespace qorv
