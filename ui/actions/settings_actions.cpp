/*
 * Carries the choices of the settings and reader pages between window properties and the stored
 * settings. At start-up the stored values are written into the properties; later the handlers read
 * them back, convert them and save them through change_settings. The window is held weakly, so a
 * handler may find it gone. Writing the autostart entry and reading aloud go to workers, while
 * stopping a playback acts on the shared reader_state and on the mark of the history rows.
 */
#include "actions/settings_actions.h"

#include <QQuickWindow>
#include <cmath>
#include <limits>

#include "dictation/controller_ports.h"
#include "engine/tts.h"
#include "log.h"
#include "app/native_libs.h"
#include "desktop/pill_control.h"
#include "platform/autostart.h"
#include "platform/known_folders.h"
#include "reader/reader.h"
#include "dictation/status_notice.h"
#include "base/threads.h"
#include "unicode.h"
#include "actions/read_aloud.h"
#include "actions/recording_playback.h"
#include "bridge/list_models.h"
#include "actions/catalog_actions.h"

namespace qorv_ui {
namespace {

// Callers capture locals by reference and use them right after, so `change` has to have run before
// this returns.
template <typename F>
void change_settings(const SettingsActions& c, F&& change) {
    change_and_save(*c.state, c.save, std::forward<F>(change));
}

float read_float(QQuickWindow& w, const char* name) { return float(w.property(name).toDouble()); }

}  // namespace

// Without a ready pack the switch does not matter: the line only tells a changed pack from one
// still to be downloaded. With a ready pack, `on` is compared with `cuda_active`, which describes
// this run: on but not active reads as enabled after a restart, off but active as disabled after a
// restart.
std::string gpu_asr_status_text(const std::filesystem::path& base, bool on, bool cuda_active) {
    if (!qorv::cuda_runtime_ready(base))
        return qorv::gpu_pack_changed(base)
                   ? "Biblioteki karty graficznej zmieniły się od instalacji, więc ich nie "
                     "wczytuję. "
                     "„Pobierz” pobierze je ponownie."
                   : "Wymaga pobrania ok. 2 GB (silnik CUDA i biblioteki NVIDIA).";
    if (on)
        return cuda_active ? "Włączone. Rozpoznawanie idzie na karcie graficznej."
                           : "Włączy się po ponownym uruchomieniu aplikacji.";
    return cuda_active ? "Wyłączy się po ponownym uruchomieniu aplikacji."
                       : "Pobrane. Włącz i uruchom aplikację ponownie.";
}

// For example 0.125 becomes 12.5, rounds to 13 and gives 0.13.
float round_hundredths(float value) {
    float scaled = value * 100.0f;
    return std::round(scaled) / 100.0f;
}

std::int32_t threads_from_slider(float value) {
    if (std::isnan(value)) return 0;
    float whole = std::round(value);
    // As a float this limit is 2147483648, one past the largest std::int32_t, so whatever passes
    // both checks fits the cast, which would otherwise be undefined. For example 3.6 gives 4 and
    // 1e10 gives the maximum.
    if (whole >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (whole <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

// Numbers go in as doubles, the type read_float takes them back from; even the thread count
// travels that way and becomes whole again in threads_from_slider.
void set_start_values(QQuickWindow& main, const qorv::Settings& s, const StartupSteps& steps,
                      const qorv::AppState& state) {
    main.setProperty("reader_speed", double(s.reader.speed));
    main.setProperty("reader_volume", double(s.reader.volume));
    main.setProperty("reader_sentence_pause", double(s.reader.params.sentence_pause));
    main.setProperty("reader_paragraph_pause", double(s.reader.paragraph_pause));
    main.setProperty("reader_noise_scale", double(s.reader.params.noise_scale));
    main.setProperty("reader_threads", double(s.reader.params.threads));
    main.setProperty("reader_clean_markdown", s.reader.clean_markdown);
    main.setProperty("reader_interrupt", s.reader.interrupt);
    main.setProperty("reader_keep_loaded", s.reader.keep_loaded);
    main.setProperty("dictate_mode", s.dictate_mode);
    main.setProperty("offline", s.offline);
    main.setProperty("mic_ready", s.mic_ready);
    main.setProperty("gpu_asr", s.gpu_asr);
    main.setProperty("cuda_ready", qorv::cuda_runtime_ready(state.base_folder));
    main.setProperty("gpu_status_text", QString::fromStdString(steps.gpu_asr_status_text(
                                            state.base_folder, s.gpu_asr, state.cuda_active)));
}

void on_autostart_toggled(const SettingsActions& c, bool on) {
    // The system's entry may take a child process (Windows' reg): a worker writes it, and two
    // quick flips take effect in the order they were made.
    static qorv::InTurn turns;
    turns.spawn([c, on] {
        auto program = platform::program_path();
        auto failure = platform::set_autostart(on, program.value_or(std::filesystem::path()));
        // The entry is read back after the write and that reading is posted, so a switch whose
        // change failed returns to the real state.
        const bool now = platform::autostart_enabled();
        post_property(c.main, "autostart", now);
        qlog::debug("qorv_voice", "the autostart entry is {}", now ? "set" : "missing");
        // The absence of a reported failure is not enough: the entry must also match the request,
        // or the mismatch itself becomes the logged reason.
        if (!failure && now == on) return;
        qlog::error("qorv_voice", "autostart: could not turn it {}: {}", on ? "on" : "off",
                    failure.value_or("the entry is still " + std::string(now ? "set" : "missing")));
        if (!c.state) return;
        qorv::AppNoticeAction action(c.state);
        qorv::set_status_notice(
            action, std::make_shared<QtPillPoster>(c.pill),
            {on ? "Nie włączyłem autostartu" : "Nie wyłączyłem autostartu", "", "", 5000});
    });
}

void on_choose_voice(const SettingsActions& c, int index) {
    // The voices are discovered anew, so the index is checked against the folder as it is now.
    auto voices = engine::discover_voices(c.state->reader_state.voices_dir);
    if (index < 0 || std::size_t(index) >= voices.size()) return;
    const std::string id = voices[std::size_t(index)].id;
    std::string previous;
    change_settings(c, [&id, &previous](qorv::Settings& s) {
        previous = s.reader.voice_id;
        s.reader.voice_id = id;
    });
    // Comes after the save, so that the cards are rebuilt with the new voice_id already in the
    // settings.
    if (c.scan_installed_models) c.scan_installed_models(c.main, c.state);
    try_chosen_voice(c.main, c.state, id, previous, c.save);
}

// Any change stores all nine values, read from the window before the settings are touched; without
// a window nothing is saved. Speed and volume are kept as read, while the two pauses and the noise
// scale are rounded to hundredths.
void on_reader_settings_changed(const SettingsActions& c) {
    QQuickWindow* w = c.main.upgrade();
    if (!w) return;
    const float speed = read_float(*w, "reader_speed");
    const float volume = read_float(*w, "reader_volume");
    const float sentence = round_hundredths(read_float(*w, "reader_sentence_pause"));
    const float paragraph = round_hundredths(read_float(*w, "reader_paragraph_pause"));
    const float noise = round_hundredths(read_float(*w, "reader_noise_scale"));
    const std::int32_t threads = threads_from_slider(read_float(*w, "reader_threads"));
    const bool clean = w->property("reader_clean_markdown").toBool();
    const bool interrupt = w->property("reader_interrupt").toBool();
    const bool keep = w->property("reader_keep_loaded").toBool();
    change_settings(c, [&](qorv::Settings& s) {
        s.reader.speed = speed;
        s.reader.volume = volume;
        s.reader.params.sentence_pause = sentence;
        s.reader.paragraph_pause = paragraph;
        s.reader.params.noise_scale = noise;
        s.reader.params.threads = threads;
        s.reader.clean_markdown = clean;
        s.reader.interrupt = interrupt;
        s.reader.keep_loaded = keep;
    });
}

// The new values are copied out inside the change, so the window can be updated from `stored`
// afterwards; the reset is saved even when the window is gone.
void on_reset_reader(const SettingsActions& c) {
    qorv::ReaderSettings stored;
    change_settings(c, [&stored](qorv::Settings& s) {
        // The voice's values back to the record's defaults; the voice, its dictionary and the
        // interrupt and keep-loaded choices stay.
        const qorv::ReaderSettings defaults;
        auto& r = s.reader;
        r.speed = defaults.speed;
        r.volume = defaults.volume;
        // Covers the sentence pause, the noise scale and the thread count together.
        r.params = defaults.params;
        r.paragraph_pause = defaults.paragraph_pause;
        r.clean_markdown = defaults.clean_markdown;
        stored = r;
    });
    QQuickWindow* w = c.main.upgrade();
    if (!w) return;
    w->setProperty("reader_speed", double(stored.speed));
    w->setProperty("reader_volume", double(stored.volume));
    w->setProperty("reader_sentence_pause", double(stored.params.sentence_pause));
    w->setProperty("reader_paragraph_pause", double(stored.paragraph_pause));
    w->setProperty("reader_noise_scale", double(stored.params.noise_scale));
    w->setProperty("reader_threads", 2.0);
    w->setProperty("reader_clean_markdown", stored.clean_markdown);
}

void on_stop_playback(const SettingsActions& c) {
    if (c.state) qorv::stop_reading(c.state->reader_state);
    // The stopped playback's end no longer owns the mark.
    if (QQuickWindow* w = c.main.upgrade()) history_model(w)->stop_playing();
    c.main.set_property(kPlayingEntry, -1);
}

void on_show_more_history(const PageContext& c) {
    {
        auto limit = c.state->history_limit.lock();
        // The limit saturates where adding 60 would wrap round to a small number: 100 becomes 160,
        // while a value within 60 of the maximum becomes the maximum.
        constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
        *limit = *limit > most - 60 ? most : *limit + 60;
    }
    build_history_page(c);
}

void on_read_text(const SettingsActions& c, std::string text) {
    // Trimming only decides whether there is something to read; the text is passed on untrimmed.
    if (unicode::trim(text).empty()) return;
    qorv::spawn_worker([text = std::move(text), state = c.state, pill = c.pill, main = c.main] {
        speak_text_thread(text, state, pill, main);
    });
}

}  // namespace qorv_ui
