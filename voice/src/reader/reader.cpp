/*
 * Reads text aloud: tts_speak prepares the text, makes sure the voice is loaded, generates it
 * paragraph by paragraph and waits until the player falls silent. The engine passes its samples to
 * a callback, which queues them in the player. ReaderState is shared between threads, with
 * separate locks for the engine, the player and the cancel flag. Each reading installs a cancel
 * flag of its own, and stop_reading raises the installed one before it stops the player. Where
 * locks nest, the load lock comes before the engine's and the engine's before the player's; keep
 * that order.
 */
#include "reader/reader.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "log.h"
#include "normalize.h"
#include "pronunciation.h"
#include "reader/voice_check.h"
#include "text.h"
#include "unicode.h"

namespace qorv {

namespace {

// What the engine's chunk callback needs; lives on the reading's stack during generate.
struct ChunkContext {
    ReaderState* reader;
    std::uint32_t sample_rate;
    // A shared copy, so this reading keeps watching its own flag after a newer reading has put
    // another into the slot.
    CancelFlag cancel;
};

// Runs inside generate while tts_speak holds the engine lock. It may take the player lock, but a
// call to ensure_voice or release_voice from here would wait for that engine lock without end.
// Returns 0 once the reading is cancelled, else 1.
int32_t reader_tts_sample_callback(const float* samples, int32_t n, float, void* arg) {
    auto* ctx = static_cast<ChunkContext*>(arg);
    if (*ctx->cancel) return 0;
    if (n > 0 && samples) {
        auto& slot = ctx->reader->player_slot;
        std::lock_guard lock(slot.mu);
        // Checked again under the lock: stop_reading raises the flag before it sends Stop, so
        // nothing is queued behind that Stop.
        if (slot.value && !*ctx->cancel)
            player::enqueue_samples(*slot.value, std::span<const float>(samples, n),
                                    ctx->sample_rate);
    }
    return *ctx->cancel ? 0 : 1;
}

void post(const ReaderUi& ui, PillState state, const std::string& text) {
    if (ui.post_pill_state) ui.post_pill_state(state, text, "", "");
}

// Starts the player if the slot is empty; the caller holds the slot's lock.
Status ensure_player(ReaderState& reader) {
    auto& slot = reader.player_slot;
    if (slot.value) return ok_status();
    auto spawned = player::spawn_player(reader.output_host, reader.player_options);
    // The slot stays empty on failure, so the next call tries to start a player again.
    if (!spawned) return spawned.error();
    slot.value.emplace(std::move(spawned.value()));
    return ok_status();
}

}  // namespace

// Empty pieces are dropped: "a\n\n b \n" split at line breaks gives "a" and "b". After a final
// separator `start` equals the length, which substr still accepts as an empty piece.
std::vector<std::string> split_trimmed(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        const std::string_view piece =
            unicode::trim(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

Status ensure_voice(ReaderState& reader, std::string_view voice_id, const engine::TtsParams& params,
                    bool* damaged) {
    // Held for the whole call so that two loads never overlap. The engine slot's own lock is taken
    // only briefly, which leaves the slot free during the slow load.
    std::lock_guard load(reader.load_lock);
    {
        std::lock_guard lock(reader.engine_slot.mu);
        const auto& held = reader.engine_slot.value;
        if (held && held->voice().id == voice_id && held->params() == params) return ok_status();
    }
    auto voices = engine::discover_voices(reader.voices_dir);
    if (voices.empty()) return Error("no voices in " + reader.voices_dir.string());
    auto chosen = std::find_if(voices.begin(), voices.end(),
                               [&](const engine::VoiceInfo& v) { return v.id == voice_id; });
    // An unknown id falls back to the first voice found.
    if (chosen == voices.end()) chosen = voices.begin();
    if (auto proven = prove_voice(reader, *chosen); !proven) {
        // Reported even when the call then succeeds with the engine already held, so the caller
        // can tell that another voice is reading than the one chosen.
        if (damaged) *damaged = true;
        std::lock_guard lock(reader.engine_slot.mu);
        if (!reader.engine_slot.value) return proven;
        qlog::warn(kReaderLogTarget, "reader: {} is damaged, reading with {}", chosen->id,
                   reader.engine_slot.value->voice().id);
        return ok_status();
    }
    auto loaded = engine::load_engine(reader.native_dir, *chosen, params);
    // The slot has not been touched yet, so a failed load leaves the previous engine usable.
    if (!loaded) return loaded.error();
    std::optional<engine::TtsEngine> old;
    {
        std::lock_guard lock(reader.engine_slot.mu);
        old = std::move(reader.engine_slot.value);
        reader.engine_slot.value.emplace(std::move(loaded.value()));
    }
    return ok_status();  // `old` is destroyed outside the slot's lock
}

// Takes the locks in the same order as ensure_voice. tts_speak holds the engine lock while
// generating, so this waits for a running generation to end before the engine is destroyed.
void release_voice(ReaderState& reader) {
    std::lock_guard load(reader.load_lock);
    std::optional<engine::TtsEngine> old;
    std::lock_guard lock(reader.engine_slot.mu);
    old = std::move(reader.engine_slot.value);
    reader.engine_slot.value.reset();
    old.reset();
}

// Doesn't wait for the reading's thread: it raises the flag, silences the player and returns. The
// three steps take their locks one after another, never nested.
void stop_reading(ReaderState& reader) {
    reader.paused = false;
    {
        std::lock_guard lock(reader.cancel_slot.mu);
        *reader.cancel_slot.value = true;
    }
    {
        std::lock_guard lock(reader.player_slot.mu);
        if (reader.player_slot.value) {
            reader.player_slot.value->send(player::Stop{});
            reader.player_slot.value->set_playing(false);
        }
    }
    // Cleared here at once, so reader_speaking is already false while the stopped reading is still
    // winding down.
    reader.speaking = false;
}

Status play_samples(ReaderState& reader, std::span<const float> samples, std::uint32_t rate) {
    // Comes before the lock below, because stop_reading takes the player lock itself.
    stop_reading(reader);
    std::lock_guard lock(reader.player_slot.mu);
    if (auto s = ensure_player(reader); !s) return s;
    reader.player_slot.value->send(player::SetVolume{1.0f});
    player::enqueue_samples(*reader.player_slot.value, samples, rate);
    return ok_status();
}

bool is_playing(ReaderState& reader) {
    std::lock_guard lock(reader.player_slot.mu);
    return reader.player_slot.value && reader.player_slot.value->is_playing();
}

bool reader_speaking(ReaderState& reader) { return reader.speaking.load(); }

void send_pause(ReaderState& reader, bool paused) {
    std::lock_guard lock(reader.player_slot.mu);
    if (reader.player_slot.value) reader.player_slot.value->send(player::Pause{paused});
}

// Without a player only the flag flips, since send_pause then has nobody to tell.
bool toggle_pause(ReaderState& reader) {
    const bool now = !reader.paused.load();
    reader.paused = now;
    send_pause(reader, now);
    return now;
}

void tts_speak(ReaderState& reader, const ReaderSettingsSource& settings, const ReaderUi& ui,
               std::string text) {
    const ReaderSettings cfg = settings ? settings() : default_reader_settings();

    if (ui.set_pill_volume) ui.set_pill_volume(cfg.volume);
    post(ui, PillState::Reading, kReadingText);

    // The order matters: the dictionary is applied to normalised text, and paragraphs are cut
    // last, so only line breaks that survive these steps separate them.
    std::string prepared = cfg.clean_markdown ? varnel::strip_markdown(text) : std::move(text);
    prepared = varnel::normalize_for_speech(prepared);
    prepared = varnel::apply_pronunciations(prepared, cfg.dictionary);
    const std::vector<std::string> paragraphs = split_trimmed(prepared, '\n');

    std::optional<Error> failure;
    CancelFlag cancel;
    // A lambda, so that each early return still reaches the logging, the release of the voice and
    // the pill handling after it.
    [&] {
        if (paragraphs.empty()) return;  // nothing to read: no voice, no sound, no error
        bool damaged = false;
        Status ensured = ensure_voice(reader, cfg.voice_id, cfg.params, &damaged);
        if (damaged && ui.voice_damaged) ui.voice_damaged();
        if (!ensured) {
            failure = ensured.error();
            return;
        }
        // Created only once the voice is ready, so a stop during the load raises the flag of the
        // previous reading and not this one.
        cancel = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(reader.cancel_slot.mu);
            reader.cancel_slot.value = cancel;
        }
        {
            std::lock_guard lock(reader.player_slot.mu);
            if (auto s = ensure_player(reader); !s) {
                failure = s.error();
                return;
            }
            auto& p = *reader.player_slot.value;
            // Clears what an earlier reading left in the player. The unpause is needed because
            // stop_reading resets reader.paused without telling the player.
            p.send(player::Stop{});
            p.set_playing(false);
            p.send(player::Pause{false});
            p.send(player::SetVolume{cfg.volume});
        }
        reader.paused = false;
        reader.speaking = true;

        {
            // Held over all paragraphs, so the engine can't be swapped or released between them.
            std::lock_guard engine_lock(reader.engine_slot.mu);
            if (!reader.engine_slot.value) {
                failure = Error("voice not loaded");
            } else {
                const engine::TtsEngine& tts = *reader.engine_slot.value;
                const std::uint32_t rate = tts.sample_rate();
                const float pause_s = std::clamp(cfg.paragraph_pause, 0.0f, 3.0f);
                // Silence as zero samples: 0.5 s at a rate of 22050 makes 11025 of them. It is
                // queued before every paragraph except the first.
                const std::vector<float> pause(static_cast<std::size_t>(pause_s * rate), 0.0f);
                const float speed = std::clamp(cfg.speed, 0.5f, 2.5f);
                ChunkContext ctx{&reader, rate, cancel};
                for (std::size_t i = 0; i < paragraphs.size() && !*cancel; ++i) {
                    if (i > 0) {
                        std::lock_guard lock(reader.player_slot.mu);
                        if (reader.player_slot.value)
                            player::enqueue_samples(*reader.player_slot.value, pause, rate);
                    }
                    auto made =
                        tts.generate(paragraphs[i], speed, &reader_tts_sample_callback, &ctx);
                    // A paragraph that fails is logged and skipped; it doesn't set `failure`, so
                    // the rest is still read.
                    if (!made)
                        qlog::warn(kReaderLogTarget, "reader: paragraph {}: {}", i + 1,
                                   made.error().chain());
                }
            }
        }

        if (!failure) {
            // Wait for the last sound; the flag ends the wait at once on a stop.
            while (!*cancel) {
                bool busy;
                {
                    std::lock_guard lock(reader.player_slot.mu);
                    if (!reader.player_slot.value) break;
                    busy = reader.player_slot.value->is_playing();
                }
                if (!busy) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        {
            std::lock_guard lock(reader.cancel_slot.mu);
            // A newer reading that installed its flag owns `speaking`.
            if (reader.cancel_slot.value == cancel) reader.speaking = false;
        }
    }();

    if (failure) qlog::error(kReaderLogTarget, "reader: {}", failure->chain());
    // While a newer reading is speaking, the voice is left loaded and, below, its pill is left
    // alone.
    if (!cfg.keep_loaded && !reader.speaking) release_voice(reader);
    // Nothing was read because the voice cannot speak: said where the reading was shown.
    if (failure && failure->message() == kVoiceCheckFailed && ui.tell)
        ui.tell(kVoiceCannotReadNotice);
    else if (!reader.speaking && ui.hide_pill_if_reading)
        ui.hide_pill_if_reading();
}

}  // namespace qorv
