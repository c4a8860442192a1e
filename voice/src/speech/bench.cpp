/*
 * Measures the recogniser on recordings and scores a text as the word edit distance to a
 * reference. The benchmark recognises a WAV in one pass, replays the same samples through the live
 * cutter and compares the two results, so its reference is the one-pass text and not what was
 * really said. The self-test compares recognised and corrected text with the text kept in the
 * history. It runs on a recogniser it loads for itself, or on the shared slot, whose mutex it
 * holds for one recording at a time.
 */
#include "speech/bench.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/data_dir.h"
#include "base/file_io.h"
#include "log.h"
#include "speech/streaming.h"
#include "unicode.h"
#include "audio/wav.h"

namespace qorv {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The longest stretch an encoder-decoder model reads at once: 30 s.
constexpr std::size_t kWarmUpSamples = 30 * 16000;

// The cast drops the fraction, so 1.9 ms counts as 1, and totals built from these values are sums
// of rounded-down times.
std::uint64_t whole_ms(Clock::duration d) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool is_alnum(char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); }

// When the loader supplies its own wording in `said`, it is wrapped around the message as context.
// The samples are moved out of the local variant, which spares a copy of a long recording.
Result<std::vector<float>> read_samples(const fs::path& p) {
    auto w = load_wav(p);
    if (auto* e = std::get_if<WavError>(&w))
        return e->said.empty() ? Error(e->message) : Error(e->message).context(e->said);
    return std::move(std::get<WavData>(w).samples);
}

}  // namespace

// --- Comparing two transcripts -----------------------------------------------------------

std::vector<std::string> normalize_for_compare(std::string_view text) {
    // Lower-casing comes first because it can change byte lengths; the offsets below all refer to
    // this string, which has to outlive the view `s`.
    std::string lower = unicode::to_lower(text);
    std::vector<std::string> words;
    std::string_view s = lower;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // One run of non-space characters.
        std::size_t start = pos;
        // `n` is a scratch cursor that the decoder advances. `start` follows once the code point
        // has proved to be white space, so it stays on a code point boundary.
        while (start < s.size()) {
            std::size_t n = start;
            if (!unicode::is_white_space(unicode::next_code_point(s, n))) break;
            start = n;
        }
        std::size_t end = start;
        while (end < s.size()) {
            std::size_t n = end;
            if (unicode::is_white_space(unicode::next_code_point(s, n))) break;
            end = n;
        }
        pos = end;
        std::size_t b = start, e = end;
        // Trims both ends by whole code points and leaves the inside alone: "(e-mail)," becomes
        // "e-mail".
        while (b < e) {
            std::size_t n = b;
            if (is_alnum(unicode::next_code_point(s, n))) break;
            b = n;
        }
        while (e > b) {
            std::size_t p = e;
            if (is_alnum(unicode::prev_code_point(s, p))) break;
            e = p;
        }
        // A run of pure punctuation, such as a lone dash, has shrunk to nothing here and does not
        // count as a word.
        if (e > b) words.emplace_back(s.substr(b, e - b));
    }
    return words;
}

TranscriptDiff compare_transcripts(std::string_view reference, std::string_view hypothesis) {
    auto ref = normalize_for_compare(reference);
    auto hyp = normalize_for_compare(hypothesis);
    // Edit distance with two rows: while word i is handled, prev[j] is the distance from the first
    // i-1 reference words to the first j hypothesis words. For "ala ma kota" against "ala kota"
    // the last column goes 2, 1, 1, 1, which is one deletion out of three words.
    std::vector<std::uint64_t> prev(hyp.size() + 1), cur(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            std::uint64_t sub = prev[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    // The swap has left the finished row in `prev`. With an empty reference that is still the
    // initial row, so the distance is the number of hypothesis words and reference_words is 0; a
    // caller that divides has to guard against it.
    return {prev[hyp.size()], ref.size()};
}

// --- The benchmark -------------------------------------------------------------------------

std::int32_t bench_threads(const char* value) {
    if (!value) return 4;
    std::string_view s = value;
    // from_chars takes a minus but no plus, so the plus is removed by hand. Without the second
    // test "+-3" would be read as -3; it gives 4 instead.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-') return 4;
    }
    std::int32_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Comparing `end` rejects trailing characters, as in "8x"; a number too large for 32 bits is
    // reported through `ec`.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 4;
    return n;
}

Result<LiveReplay> live_replay(Recognizer& recognizer, const fs::path& engine_folder,
                               const fs::path& vad_model, std::span<const float> samples) {
    auto vad = load_vad_api(engine_folder, vad_model);
    if (!vad) return vad.error();
    // A failed recognition becomes an empty piece, which the joining skips, so it shows up as
    // missing words in the comparison and not as an error of the replay.
    StreamCutter cutter(vad.value(), [&recognizer](std::span<const float> s) {
        auto t = recognize_samples(recognizer, s);
        return t ? t.value() : std::string();
    });
    // The file as a recording that grows by 100 ms per step.
    const SampleView recording(std::vector<float>(samples.begin(), samples.end()));
    constexpr std::size_t kChunk = 1600;
    // The cutter wants the whole recording so far, not just the new part. A file of 4000 samples
    // is fed as prefixes of 1600, 3200 and 4000.
    while (cutter.consumed() < recording.size()) {
        std::size_t from = static_cast<std::size_t>(cutter.consumed());
        cutter.feed(recording.subview(0, std::min(from + kChunk, recording.size())));
    }
    // Pieces decoded while feeding lie before this point; what is timed is the work left once the
    // recording has ended.
    auto released = Clock::now();
    // The spans can be thrown away because finish() decodes everything after the last cut,
    // whatever the detector reports.
    vad->flush();
    (void)vad->take_segments();
    LiveReplay r;
    r.text = cutter.finish(recording);
    r.after_release_ms = whole_ms(Clock::now() - released);
    return r;
}

int run_benchmark(const std::optional<std::string>& folder, const fs::path& base, std::ostream& out,
                  std::ostream& err) {
    // Returns the exit status, so a failing step can report itself and leave in one statement.
    auto fail = [&err](const Error& e) {
        err << "Error: " << e.chain() << '\n';
        err.flush();
        return 1;
    };
    const fs::path models = models_folder(base);
    const fs::path engine = native_dir(base);  // never the GPU build
    const std::int32_t threads = bench_threads(std::getenv("QORV_THREADS"));
    // Being set is enough; the value is not looked at.
    const bool print_all = std::getenv("QORV_BENCH_ALL") != nullptr;

    auto files = scan_asr_model_files(asr_model_installed(models, "parakeet-v3"));
    if (!files) return fail(files.error());
    auto rec = load_offline_recognizer(engine, files.value(), threads, kProviderCpu);
    if (!rec) return fail(rec.error());
    const fs::path vad_model = vad_model_file(models);

    fs::path dir(folder.value_or(std::string()));
    std::vector<fs::path> wavs;
    {
        std::error_code ec;
        // The error_code overloads report through `ec` instead of throwing. A folder that cannot
        // be opened fails the run, while an error later in the listing ends the loop and keeps the
        // files found so far.
        fs::directory_iterator it(dir, ec), end;
        if (ec) return fail(Error(ec.message()).context("cannot list " + dir.string()));
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            if (is_wav_entry(it->path())) wavs.push_back(it->path());
        }
    }
    // Directory order is unspecified. Sorting makes the output repeatable and fixes which file
    // does the long warm-up.
    std::sort(wavs.begin(), wavs.end());

    std::uint64_t total_whole = 0, total_after = 0;
    bool warm = false;
    for (const auto& path : wavs) {
        auto samples = read_samples(path);
        if (!samples) return fail(samples.error().context(path.string()));
        const auto& s = samples.value();
        // Once, before the first timed pass: the engine runs this length once untimed, so its
        // one-time costs (buffers sized to the input, the first decoding steps) stay out of the
        // first file's time, as they are out of a dictation's in the running program.
        if (!std::exchange(warm, true))
            (void)recognize_samples(
                *rec, std::span<const float>(s.data(), std::min(s.size(), kWarmUpSamples)));
        (void)recognize_samples(
            *rec, std::span<const float>(s.data(), std::min<size_t>(s.size(), 16000)));

        // The clock covers the full pass alone; the untimed run over at most the first second,
        // just before, is repeated for each file.
        auto t0 = Clock::now();
        auto whole = recognize_samples(*rec, s);
        std::uint64_t whole_time = whole_ms(Clock::now() - t0);
        if (!whole) return fail(whole.error());

        // Same recogniser and same samples as above, so the two texts differ by how the audio was
        // cut and joined.
        auto live = live_replay(*rec, engine, vad_model, s);
        if (!live) return fail(live.error());
        total_whole += whole_time;
        total_after += live->after_release_ms;

        auto diff = compare_transcripts(whole.value(), live->text);
        std::string name = unicode::sanitize_utf8(path.filename().string());
        out << fmt::format("{} | {:.1f} s | whole {} ms | after release {} ms | diff {}/{} words\n",
                           name, static_cast<float>(s.size()) / 16000.0f, whole_time,
                           live->after_release_ms, diff.distance, diff.reference_words);
        if (diff.distance != 0 || print_all) {
            out << "   whole:    " << whole.value() << '\n';
            out << "   streamed: " << live->text << '\n';
        }
        // Flushing per file shows progress during a long run and gets finished lines out before a
        // later failure ends it.
        out.flush();
    }
    out << "TOTAL whole " << total_whole << " ms, after release " << total_after << " ms\n";
    out.flush();
    return 0;
}

// --- The self-test -------------------------------------------------------------------------

std::vector<TestRecording> list_recordings(std::span<const Entry> newest_first,
                                           const fs::path& recordings_dir, std::size_t limit) {
    // The limit counts accepted recordings, not entries looked at, so older entries make up for
    // skipped ones.
    std::vector<TestRecording> out;
    for (const auto& e : newest_first) {
        if (out.size() >= limit) break;
        // The text of a rewritten entry would measure the rewrite as well as the recogniser.
        if (!e.ai.empty() || !e.wav) continue;
        const std::string& name = *e.wav;
        // A name that is not one plain file name counts as no recording.
        if (!is_plain_file_name(name)) continue;
        fs::path p = recordings_dir / name;
        std::error_code ec;
        // With the error_code overload a file that is gone or cannot be queried is passed over
        // instead of throwing.
        if (!fs::is_regular_file(p, ec)) continue;
        out.push_back({p, e.text});
    }
    return out;
}

// The choice rests on how the message begins: rfind(x, 0) matches at position 0 or not at all. A
// message starting "tokens.txt missing in " means damaged files, and one that fits no prefix is
// put down to the engine. Rewording one of these errors where it is made therefore changes the
// advice on the card, so both places have to be kept in step.
std::string model_failure_text(const Error& failure) {
    const std::string& m = failure.message();
    if (m.rfind("cannot check the model", 0) == 0) return kCheckFailedText;
    for (std::string_view files :
         {std::string_view(kRecognizerCreateFailed), std::string_view("no model folder "),
          std::string_view("tokens.txt missing in "), std::string_view("unknown model layout in ")})
        if (m.rfind(files, 0) == 0) return kModelDamagedText;
    return kEngineFailedText;
}

std::string asr_self_test(const SelfTestJob& job, RecognizerSlot& shared,
                          const SelfTestHooks& hooks) {
    // Each hook may be left empty, and calling an empty std::function throws, hence the test here
    // and before the other hooks.
    auto status = [&](float progress, const std::string& text) {
        if (hooks.set_status) hooks.set_status(progress, text);
    };
    status(0.0f, "Wczytuję model…");
    // The card gets what happened and what to do; the engine's own words go to the log.
    auto failed = [&](const Error& e, const std::string& text) {
        qlog::error("qorv_voice", "self-test {}: {}", job.model_id, e.chain());
        return std::string(kSelfTestFailedPrefix) + text;
    };
    // The job's values are a fallback that read_settings replaces as a whole. Code below has to
    // use `settings`, since the model in use may have changed after the job was filled in.
    SelfTestSettings settings{job.is_current, job.threads, std::nullopt};
    if (hooks.read_settings) settings = hooks.read_settings();
    // Nothing can be tested with a model that did not load, recordings or not.
    if (settings.is_current && settings.load_failure)
        return failed(*settings.load_failure,
                      kLoadFailedText + model_failure_text(*settings.load_failure));
    // Asked for before a model is loaded, so an empty history costs no load.
    std::vector<TestRecording> recs =
        hooks.recordings ? hooks.recordings() : std::vector<TestRecording>{};
    if (recs.empty()) return "Brak nagrań do testu. Podyktuj najpierw kilka zdań.";

    // Stays empty for the model in use; from here on, whether it holds a value decides between the
    // private and the shared recogniser.
    std::optional<Recognizer> own;
    if (!settings.is_current) {
        fs::path folder = asr_model_installed(job.models_folder, job.model_id);
        auto files = scan_asr_model_files(folder);
        if (!files) return failed(files.error(), kModelDamagedText);
        // An unproven model is first tried in a child process, and the mark is set after success
        // alone, so a failed check is repeated next time. An empty check_program skips both.
        if (!job.check_program.empty() && !asr_model_proven(folder)) {
            if (auto checked =
                    check_asr_model_in_child(job.check_program, job.engine_folder, folder);
                !checked)
                return failed(checked.error(), model_failure_text(checked.error()));
            mark_asr_model_proven(folder);
        }
        auto r = load_offline_recognizer(job.engine_folder, files.value(), settings.threads,
                                         kProviderCpu);
        if (!r) return failed(r.error(), model_failure_text(r.error()));
        own.emplace(std::move(r.value()));
    }
    // Taken after the possibly long load and before the first recording, so one state of the
    // dictionary serves the whole test.
    if (hooks.take_dictionary) hooks.take_dictionary();
    // The model in use is timed with its own thread count, not the one it waits with.
    if (!own) raise_recognizer_threads(shared);

    // Not zero, because an empty list returned above; the divisions by `n` rely on it.
    const std::size_t n = recs.size();
    std::uint64_t distance = 0, words = 0, time_ms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Progress counts finished recordings: with four of them it reads 0, 0.25, 0.5 and 0.75.
        status(static_cast<float>(i) / static_cast<float>(n),
               "Testuję " + std::to_string(i + 1) + "/" + std::to_string(n) + "…");
        auto samples = read_samples(recs[i].path);
        if (!samples) return failed(samples.error(), kRecordingUnreadableText);
        auto t0 = Clock::now();  // before the lock: waiting for a busy model counts
        std::optional<Result<std::string>> text;
        if (own) {
            text.emplace(recognize_samples(*own, samples.value()));
        } else {
            // Held for one recognition and released between recordings, so a dictation can get in.
            // The slot may change in those gaps, which is why it is checked again on each round.
            std::lock_guard lock(shared.mu);
            // Another model may still be there while the chosen one loads: never its result.
            if (!shared.recognizer || shared.model_id != job.model_id)
                return failed(Error("model not loaded"), kNotLoadedText);
            text.emplace(recognize_samples(*shared.recognizer, samples.value()));
        }
        time_ms += whole_ms(Clock::now() - t0);
        if (!*text) return failed(text->error(), kRecognitionFailedText);
        // The reference is the text that was pasted, so the user's corrections are applied before
        // comparing; they fall outside the timing.
        std::string corrected = hooks.correct ? hooks.correct(text->value()) : text->value();
        auto diff = compare_transcripts(recs[i].reference, corrected);
        // Errors and words are pooled, so long recordings weigh more: 1 of 10 and 5 of 90 give 6
        // of 100, or 6%, not the mean of the two rates.
        distance += diff.distance;
        words += diff.reference_words;
    }
    // Without reference words the rate is reported as 0. Extra words can push it above 100: 4
    // errors on 3 words give 133.
    float percent =
        words == 0 ? 0.0f : static_cast<float>(distance) * 100.0f / static_cast<float>(words);
    // This format ignores the locale and writes a point, which is then swapped for the Polish
    // decimal comma: 4500 ms over 3 recordings gives "1,5".
    std::string mean =
        fmt::format("{:.1f}", static_cast<float>(time_ms) / static_cast<float>(n) / 1000.0f);
    std::replace(mean.begin(), mean.end(), '.', ',');
    // Rounded first because the format alone takes exact halves to the even digit: 2.5 is shown as
    // 3, not 2.
    return fmt::format("Twoje nagrania ({}): {:.0f}% różnic · śr. {} s", n, std::round(percent),
                       mean);
}

}  // namespace qorv
