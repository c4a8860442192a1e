// Reading aloud a 2,000-word text with the fixture voice:
//  - Reader/FirstSound: from tts_speak to the first samples reaching the (test) output device;
//  - Reader/WholeSynthesis: synthesising every paragraph of the same text, nothing played.
// FirstSound reports `ratio` = first sound / whole synthesis; streaming per paragraph keeps it
// at most one paragraph's share (1/20 here) plus the text preparation, far below 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/test_output.h"
#include "engine/tts.h"
#include "normalize.h"
#include "pronunciation.h"
#include "reader/reader.h"
#include "bench_env.h"
#include "test_util.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using benchenv::engine_dir;
using benchenv::fixtures;

// Names the voice's folder under voices_dir() and is also the voice_id in settings(), so the
// fixture files and the reader's choice of voice agree only while both use this constant.
constexpr const char* kVoiceId = "vits-piper-pl_PL-bench-medium";

// A voices folder with the fixture voice and Debian's espeak-ng data, made once.
const fs::path& voices_dir() {
    // The lambda runs on the first call only, and later calls return the same path. The folder
    // stays in the temporary directory after the program ends, so a later run finds it there.
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "qorv-reader-bench-voices";
        fs::create_directories(d / kVoiceId);
        for (const char* f : {"model.onnx", "tokens.txt"})
            fs::copy_file(fixtures() / "tts" / f, d / kVoiceId / f,
                          fs::copy_options::overwrite_existing);
        // The speech data is copied only when its folder is absent: this recursive copy has no
        // overwrite option and would throw on files that already exist. The two voice files above
        // are overwritten at each run, so a changed fixture takes effect.
        if (!fs::exists(d / "espeak-ng-data"))
            fs::copy("/usr/lib/x86_64-linux-gnu/espeak-ng-data", d / "espeak-ng-data",
                     fs::copy_options::recursive);
        return d;
    }();
    return dir;
}

// 2,000 words: 20 paragraphs of 10 sentences of 10 words.
const std::string& text() {
    // The word counter `w` runs on across sentences and paragraphs, so neighbouring ones differ.
    // The first sentence takes words 0 to 9 and the second starts at word 10, "with"; the second
    // paragraph starts at 100 % 14 = 2, "speaks".
    static const std::string t = [] {
        const char* words[] = {"the",  "reader", "speaks", "every", "line", "of",   "this",
                               "long", "text",   "aloud",  "with",  "a",    "calm", "voice"};
        std::string out;
        int w = 0;
        for (int p = 0; p < 20; ++p) {
            for (int s = 0; s < 10; ++s) {
                for (int k = 0; k < 10; ++k) {
                    out += words[w++ % 14];
                    out += k == 9 ? ". " : " ";
                }
            }
            // This line feed is what split_trimmed() later cuts on, giving one piece per
            // paragraph.
            out += "\n";
        }
        return out;
    }();
    return t;
}

qorv::ReaderSettings settings() {
    auto s = qorv::default_reader_settings();
    s.voice_id = kVoiceId;
    return s;
}

void Reader_FirstSound(benchmark::State& state) {
    audio::TestOutputPlan plan;
    plan.rate = 22050;
    plan.channels = 1;
    auto host = std::make_shared<audio::TestOutputHost>(plan);
    host->run_freely(22050 * 10, std::chrono::microseconds(1000));
    qorv::ReaderState reader(engine_dir(), voices_dir(), host);
    const qorv::ReaderSettingsSource source = [] { return settings(); };
    // Done ahead of the loop, so its cost is not part of any reported time. A failure here skips
    // the benchmark with the error's text.
    if (auto s = qorv::ensure_voice(reader, kVoiceId, engine::TtsParams{}); !s) {
        state.SkipWithError(s.error().chain().c_str());
        return;
    }
    double first_total = 0;
    for (auto _ : state) {
        // The append count runs on over all iterations, so it is read before the reading thread
        // starts. Read afterwards, it could already hold the first append, and the wait would then
        // time the second one.
        const auto before = host->appends();
        const auto t0 = Clock::now();
        // Speaking has its own thread so that this one can watch the output device and cut the
        // reading short. The lambda captures by reference, so the thread has to be joined before
        // the iteration ends.
        std::thread reading([&] { qorv::tts_speak(reader, source, {}, text()); });
        host->wait_until([&](const audio::TestOutputHost& h) { return h.appends() > before; },
                         std::chrono::seconds(60));
        const auto first = Clock::now() - t0;
        const double secs = std::chrono::duration<double>(first).count();
        first_total += secs;
        state.SetIterationTime(secs);
        // Stopping comes before joining, since otherwise the join would last for the rest of the
        // text. Joining before the next iteration also keeps late appends out of its count. The
        // time was already taken, so neither step is measured.
        qorv::stop_reading(reader);
        reading.join();
    }
    host->stop_running();

    // The whole synthesis of the same prepared text, for the ratio.
    auto voices = engine::discover_voices(voices_dir());
    auto tts = engine::load_engine(engine_dir(), voices.at(0), engine::TtsParams{});
    std::string prepared = varnel::apply_pronunciations(
        varnel::normalize_for_speech(varnel::strip_markdown(text())), settings().dictionary);
    // The start value only has to exceed a real run, so that the first run replaces it.
    double whole = 1e9;  // the best of three runs
    for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        for (const auto& para : qorv::split_trimmed(prepared, '\n'))
            (void)tts->generate(para, 1.0f, nullptr, nullptr);
        whole = std::min(whole, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["whole_synthesis_ms"] = whole * 1000.0;
    // The mean over the iterations is set against the fastest whole run: a mean of 0.05 s against
    // a best of 1.0 s gives a ratio of 0.05.
    const double first_mean = state.iterations() ? first_total / state.iterations() : 0.0;
    state.counters["first_sound_ms"] = first_mean * 1000.0;
    state.counters["ratio"] = whole > 0 ? first_mean / whole : 0.0;
}
BENCHMARK(Reader_FirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Loading the engine and preparing the text happen before the loop, so only the generate() calls
// are timed.
void Reader_WholeSynthesis(benchmark::State& state) {
    auto voices = engine::discover_voices(voices_dir());
    auto tts = engine::load_engine(engine_dir(), voices.at(0), engine::TtsParams{});
    if (!tts) {
        state.SkipWithError(tts.error().chain().c_str());
        return;
    }
    std::string prepared = varnel::apply_pronunciations(
        varnel::normalize_for_speech(varnel::strip_markdown(text())), settings().dictionary);
    const auto paragraphs = qorv::split_trimmed(prepared, '\n');
    for (auto _ : state) {
        for (const auto& para : paragraphs)
            benchmark::DoNotOptimize(tts->generate(para, 1.0f, nullptr, nullptr));
    }
}
BENCHMARK(Reader_WholeSynthesis)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
