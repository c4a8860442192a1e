// needs: engine exe
#include "speech/asr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>

#include <cstdio>
#include <map>

#include "log.h"
#include "speech_util.h"
#include "engine/asr_api.h"
#include "engine/library.h"
#include "log_capture.h"
#include "test_util.h"
#include "audio/wav.h"

namespace {

namespace fs = std::filesystem;
using qorv::AsrModelFiles;
using qorv::AsrModelKind;
using qorv::Error;
using qorv::Recognizer;
using testutil::TempDir;

fs::path fixtures() { return testutil::env_or_empty("FIXTURE_DIR"); }
fs::path engine_dir() { return testutil::env_or_empty("ENGINE_LIB_DIR"); }
fs::path program() { return testutil::env_or_empty("QORV_VOICE_EXE"); }

using testutil::LogCapture;

// On failure the test is marked as failed but goes on with empty paths, so further failures after
// this one are likely only its consequence.
AsrModelFiles scan_ok(const fs::path& folder) {
    auto r = qorv::scan_asr_model_files(folder);
    if (!r) {
        ADD_FAILURE() << r.error().chain();
        return {};
    }
    return r.value();
}

// There is no empty Recognizer to hand back after a failed load, so the process is aborted once
// the reason has been reported. In a child of the death tests this ends the child by a signal,
// which does not pass for exit code 0.
Recognizer load_ok(const fs::path& folder) {
    auto r = qorv::load_offline_recognizer(engine_dir(), scan_ok(folder), 1, qorv::kProviderCpu);
    if (!r) {
        ADD_FAILURE() << r.error().chain();
        std::abort();
    }
    return std::move(r.value());
}

// Folds a failure into the text, so one comparison covers both outcomes and an error cannot be
// taken for "nothing was heard", which is the empty string.
std::string text_of(Recognizer& r, std::span<const float> s) {
    auto t = qorv::recognize_samples(r, s);
    if (!t) return "error: " + t.error().chain();
    return t.value();
}

const std::vector<float>& speech() { return speechutil::test_sentence(); }

TEST(Recognizer, RecognisesSpeechAndSilenceWithEachFixtureKind) {
    // An empty or very short sentence would make each row below fail for a reason that has nothing
    // to do with the recogniser, so the test stops here with the real cause.
    ASSERT_GT(speech().size(), 16000u) << "espeak-ng or sox failed";
    std::vector<float> zeros(16000, 0.0f);
    std::vector<float> zeros_then_speech = zeros;
    zeros_then_speech.insert(zeros_then_speech.end(), speech().begin(), speech().end());
    struct Row {
        const char* name;
        const char* dir;
        AsrModelKind kind;
        bool empty_here;  // an empty buffer in this process (the child test covers the rest)
    } rows[] = {
        {"transducer", "asr", AsrModelKind::Transducer, true},
        {"single model", "asr-omnilingual", AsrModelKind::SingleModel, true},
        {"encoder-decoder", "asr-whisper", AsrModelKind::EncoderDecoder, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The kind is checked twice: as the scan derives it from the file names, and as the loaded
        // recogniser reports it.
        EXPECT_EQ(scan_ok(fixtures() / row.dir).kind, row.kind);
        Recognizer r = load_ok(fixtures() / row.dir);
        EXPECT_EQ(r.kind(), row.kind);
        EXPECT_EQ(text_of(r, speech()), "hello world");
        EXPECT_EQ(text_of(r, zeros_then_speech), "hello world");
        EXPECT_EQ(text_of(r, zeros), "");
        // The single-model kind crashes the engine on an empty buffer: it must never get one.
        if (row.empty_here) {
            EXPECT_EQ(text_of(r, {}), "");
        }
    }
}

// Loud samples: a 440 Hz tone at half scale.
std::vector<float> tone(size_t n) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 16000.0));
    return s;
}

// Decodes buffers below the minimum with the fixture of `dir` and ends the process with 0 when
// every one gave "" (a crash in the engine ends it by a signal instead).
[[noreturn]] void decode_short_buffers(const char* dir) {
    Recognizer r = load_ok(fixtures() / dir);
    int wrong = 0;
    // 79 and 80 lie on both sides of the length at which the engine itself stops crashing, and
    // kMinDecodeSamples - 1 is the longest buffer that still has to be kept from it. An error
    // counts as wrong too, because a short buffer is to give an empty text and not a failure.
    for (size_t n : {size_t{0}, size_t{1}, size_t{79}, size_t{80}, qorv::kMinDecodeSamples - 1}) {
        auto t = qorv::recognize_samples(r, tone(n));
        if (!t || !t.value().empty()) ++wrong;
    }
    // The exit code is the number of wrong answers. _Exit skips destructors and exit handlers, so
    // nothing that runs during a normal shutdown can change it.
    std::_Exit(wrong);
}

// The same engine calls without our guard: what the guard keeps away.
[[noreturn]] void decode_in_engine_directly(const char* dir, size_t n) {
    // The crash is expected here, so the child is kept from leaving a core file behind.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    auto files = scan_ok(fixtures() / dir);
    // If the engine did not load, std::get throws. The child then ends neither by SIGSEGV nor with
    // code 0, so neither expectation below is met by accident.
    const auto* api = std::get<const engine::SherpaApi*>(engine::load_engine(engine_dir()));
    // The config holds bare char pointers. These strings keep the characters alive until the
    // recogniser is created; taking c_str() from a temporary path string would leave the pointers
    // dangling.
    std::string enc = files.encoder.string(), dec = files.decoder.string(),
                tok = files.tokens.string();
    // The braces zero the whole struct, so each field that is not set below reaches the engine as
    // a null pointer or 0 and not as leftover stack contents.
    SherpaOnnxOfflineRecognizerConfig c{};
    c.feat_config = {16000, 80};
    c.model_config.whisper.encoder = enc.c_str();
    c.model_config.whisper.decoder = dec.c_str();
    c.model_config.whisper.language = "pl";
    c.model_config.whisper.task = "transcribe";
    c.model_config.whisper.tail_paddings = -1;
    c.model_config.tokens = tok.c_str();
    c.model_config.num_threads = 1;
    c.model_config.provider = "cpu";
    c.decoding_method = "greedy_search";
    const auto* rec = api->CreateOfflineRecognizer(&c);
    // A code of its own keeps "the model could not be created" apart from a decode that went
    // through (0) and from a crash (a signal).
    if (!rec) std::_Exit(3);
    auto samples = tone(n);
    const auto* stream = api->CreateOfflineStream(rec);
    api->AcceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(n));
    api->DecodeOfflineStream(rec, stream);
    // The recogniser and the stream are not released, because the process ends here. Getting this
    // far is the result that is looked for.
    std::_Exit(0);
}

TEST(RecognizerDeathTest, ShortBuffersNeverReachTheEngine) {
    // Each case runs in a fresh child process, so a crash fails the case, not the whole run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* dir : {"asr", "asr-omnilingual", "asr-whisper"}) {
        SCOPED_TRACE(dir);
        // The last argument is a pattern for the child's stderr; an empty one accepts any output,
        // so only the exit code decides.
        EXPECT_EXIT(decode_short_buffers(dir), ::testing::ExitedWithCode(0), "");
    }
    // Without the guard a Whisper model ends the process under 80 samples.
    EXPECT_EXIT(decode_in_engine_directly("asr-whisper", 79), ::testing::KilledBySignal(SIGSEGV),
                "");
    // Together with 79 above this pins the edge to a single sample: the same calls with 80 samples
    // run to the end, so the crash comes from the length and not from the way the config was
    // filled.
    EXPECT_EXIT(decode_in_engine_directly("asr-whisper", 80), ::testing::ExitedWithCode(0), "");
}

TEST(Recognizer, LongPassesOfAnEncoderDecoderAreDecodedInWindows) {
    // `secs` of silence with one second of tone starting at each of `sound_at`.
    auto recording = [](double secs, std::vector<double> sound_at) {
        std::vector<float> s(static_cast<size_t>(secs * 16000), 0.0f);
        auto t = tone(16000);
        for (double at : sound_at)
            std::copy(t.begin(), t.end(), s.begin() + static_cast<ptrdiff_t>(at * 16000));
        return s;
    };
    // In the 50 s rows the sounds at 5 and 45 s fall into the first window (0 to 16.7 s) and the
    // last (33.3 to 50 s), so the text appears twice, joined by one space. In the 29.9 s row the
    // tone is over at 29.5 s, just within what the engine reads in one go. The same 50 s recording
    // gives the text once with the other two kinds, which shows that the windows are used for the
    // encoder-decoder alone.
    struct Row {
        const char* name;
        const char* dir;
        std::vector<float> samples;
        std::string expect;
    } rows[] = {
        // The engine alone would read the first 29.5 s and hear nothing.
        {"45 s, sound after 30 s", "asr-whisper", recording(45, {36}), "hello world"},
        // Three windows of 16.7 s; the quiet middle one adds nothing to the text.
        {"50 s, sound in the first and last window", "asr-whisper", recording(50, {5, 45}),
         "hello world hello world"},
        {"29.9 s, sound at the end: one window", "asr-whisper", recording(29.9, {28.5}),
         "hello world"},
        // The other kinds read everything in one pass: their fixtures name the first sound only.
        {"transducer: one pass", "asr", recording(50, {5, 45}), "hello world"},
        {"single model: one pass", "asr-omnilingual", recording(50, {5, 45}), "hello world"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Recognizer r = load_ok(fixtures() / row.dir);
        EXPECT_EQ(text_of(r, row.samples), row.expect);
    }
}

TEST(Recognizer, ThreadCountBelowTwoBecomesOne) {
    auto files = scan_ok(fixtures() / "asr");
    // Negative and zero counts are not refused: the load succeeds and reports one thread. From 2
    // upwards the count is kept as given.
    for (int32_t n : {-1, 0, 1, 2, 3}) {
        SCOPED_TRACE(n);
        auto r = qorv::load_offline_recognizer(engine_dir(), files, n, qorv::kProviderCpu);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->threads(), n >= 2 ? n : 1);
    }
}

TEST(Recognizer, BadModelsGiveErrorsAndTheProcessGoesOn) {
    TempDir t;
    // A copy of the good model with one file replaced by text, another by nothing.
    fs::path corrupt = t / "corrupt", empty_file = t / "empty";
    // The damage is done to copies, as the other tests share the fixture folder.
    for (const fs::path& d : {corrupt, empty_file}) fs::copy(fixtures() / "asr", d);
    testutil::write_file(corrupt / "encoder.onnx", "this is not a model");
    testutil::write_file(empty_file / "joiner.onnx", "");
    fs::path missing_joiner = t / "missing";
    fs::copy(fixtures() / "asr", missing_joiner);

    struct Row {
        const char* name;
        fs::path folder;
        // Runs between the scan and the load. An empty function means that the files stay as they
        // were scanned.
        std::function<void(AsrModelFiles&)> change;
        std::string expect;
    } rows[] = {
        {"corrupt encoder",
         corrupt,
         {},
         "sherpa-onnx could not create the recognizer (check the model files)"},
        {"empty joiner",
         empty_file,
         {},
         "sherpa-onnx could not create the recognizer (check the model files)"},
        {"joiner removed after the scan", missing_joiner,
         [&](AsrModelFiles& f) { fs::remove(f.joiner); },
         "sherpa-onnx could not create the recognizer (check the model files): " +
             (missing_joiner / "joiner.onnx").string() + " does not exist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto files = scan_ok(row.folder);
        // Removing the joiner only now gets past the scan, which had already found it, and so
        // reaches the check the load makes for itself. Removed any earlier, the folder would not
        // have been scanned as a transducer with a joiner.
        if (row.change) row.change(files);
        auto r = qorv::load_offline_recognizer(engine_dir(), files, 1, qorv::kProviderCpu);
        ASSERT_FALSE(r.ok());
        // rfind with position 0 can match only at the very start, so this means "begins with". The
        // chain may go on with further causes without failing the row.
        EXPECT_EQ(r.error().chain().rfind(row.expect, 0), 0u) << r.error().chain();
    }
    // Still alive, and a good model still loads.
    Recognizer ok = load_ok(fixtures() / "asr");
    EXPECT_EQ(text_of(ok, speech()), "hello world");
}

TEST(Recognizer, EngineFolderWithoutLibraryIsAnError) {
    TempDir t;
    auto r = qorv::load_offline_recognizer(t.path(), scan_ok(fixtures() / "asr"), 1, "cpu");
    ASSERT_FALSE(r.ok());
    const auto& e = r.error();
    EXPECT_EQ(e.message(), "cannot load libsherpa-onnx-c-api.so from " + t.path().string());
    // Two parts: the message checked above and one cause below it.
    EXPECT_EQ(e.parts().size(), 2u);
}

TEST(ModelScan, PicksRolesWithInt8First) {
    struct Row {
        const char* name;
        std::vector<std::string> files;
        AsrModelKind kind;
        // Lists only the roles that a row wants checked; a role that is not named may hold
        // anything.
        std::map<std::string, std::string> expect;  // role -> file name
    } rows[] = {
        {"single model, int8 wins",
         {"model.onnx", "model.int8.onnx", "tokens.txt"},
         AsrModelKind::SingleModel,
         {{"model", "model.int8.onnx"}, {"tokens", "tokens.txt"}}},
        {"transducer, all three int8",
         {"decoder.onnx", "decoder.int8.onnx", "encoder.onnx", "encoder.int8.onnx", "joiner.onnx",
          "joiner.int8.onnx", "tokens.txt"},
         AsrModelKind::Transducer,
         {{"encoder", "encoder.int8.onnx"},
          {"decoder", "decoder.int8.onnx"},
          {"joiner", "joiner.int8.onnx"}}},
        {"encoder-decoder with prefixes",
         {"tiny-encoder.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"},
         AsrModelKind::EncoderDecoder,
         {{"encoder", "tiny-encoder.onnx"},
          {"decoder", "tiny-decoder.onnx"},
          {"tokens", "tiny-tokens.txt"}}},
        {"names compared in lower case",
         {"Encoder.ONNX", "Decoder.onnx", "Joiner.onnx", "TOKENS.TXT"},
         AsrModelKind::Transducer,
         {{"encoder", "Encoder.ONNX"}, {"tokens", "TOKENS.TXT"}}},
        {"plain files only when there is no int8",
         {"encoder-epoch-99.onnx", "decoder-epoch-99.int8.onnx", "joiner-epoch-99.onnx",
          "tokens.txt"},
         AsrModelKind::Transducer,
         {{"encoder", "encoder-epoch-99.onnx"}, {"decoder", "decoder-epoch-99.int8.onnx"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir t;
        // The files contain just "x": the scan goes by their names and does not need a real model
        // behind them.
        for (const auto& f : row.files) testutil::write_file(t / f, "x");
        auto files = scan_ok(t.path());
        EXPECT_EQ(files.kind, row.kind);
        // Turns the struct into a map from role to path, so that the rows can name a role as text.
        // The int8 choice is made for each role separately: in the last row the decoder is the
        // int8 file while the encoder stays plain.
        std::map<std::string, fs::path> got = {{"encoder", files.encoder},
                                               {"decoder", files.decoder},
                                               {"joiner", files.joiner},
                                               {"model", files.model},
                                               {"tokens", files.tokens}};
        for (const auto& [role, name] : row.expect) EXPECT_EQ(got[role], t / name) << role;
    }
}

TEST(ModelScan, ErrorsNameTheFolder) {
    TempDir t;
    fs::path empty = t / "empty", unknown = t / "unknown", missing = t / "missing";
    // Only the first two folders are created. `unknown` gets a tokens.txt so that the scan passes
    // its check for tokens and fails on the layout instead.
    fs::create_directories(empty);
    testutil::write_file(unknown / "tokens.txt", "x");
    testutil::write_file(unknown / "weights.onnx", "x");
    struct Row {
        const char* name;
        fs::path folder;
        std::string message;
        bool has_cause;
    } rows[] = {
        {"empty folder", empty, "tokens.txt missing in " + empty.string(), false},
        {"no known layout", unknown, "unknown model layout in " + unknown.string(), false},
        {"missing folder", missing, "no model folder " + missing.string(), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = qorv::scan_asr_model_files(row.folder);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), row.message);
        // Only the folder that does not exist carries a second part with the cause. The other two
        // errors are the scan's own finding and have nothing below them.
        EXPECT_EQ(r.error().parts().size() > 1, row.has_cause);
    }
}

// The new folder counts as soon as it has some file in it, even without tokens.txt ("with-other").
// If it is empty or absent, the older place is tried, where "parakeet-v3" is called "parakeet". A
// folder in the old place is not enough by itself: "other" exists there and is still not used.
// When nothing is found the answer is the new path, whether or not it exists.
TEST(ModelFolder, InstalledRuleWithLegacyFolders) {
    TempDir t;
    fs::path models = t / "models";
    testutil::write_file(models / "asr/with-tokens/tokens.txt", "x");
    testutil::write_file(models / "asr/with-other/readme", "x");
    fs::create_directories(models / "asr/whisper-turbo");  // empty: the legacy folder wins
    fs::create_directories(t / "dyktowanie-test/models/whisper-turbo");
    fs::create_directories(t / "dyktowanie-test/models/parakeet");
    fs::create_directories(t / "dyktowanie-test/models/other");
    struct Row {
        const char* id;
        fs::path expect;
    } rows[] = {
        {"with-tokens", models / "asr/with-tokens"},
        {"with-other", models / "asr/with-other"},
        {"whisper-turbo", t / "dyktowanie-test/models/whisper-turbo"},
        {"parakeet-v3", t / "dyktowanie-test/models/parakeet"},
        {"other", models / "asr/other"},
        {"absent", models / "asr/absent"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(qorv::asr_model_installed(models, row.id), row.expect);
    }
    // A single file in the new folder is enough to take the model over from the legacy folder that
    // answered for it a moment ago.
    testutil::write_file(models / "asr/parakeet-v3/tokens.txt", "x");
    EXPECT_EQ(qorv::asr_model_installed(models, "parakeet-v3"), models / "asr/parakeet-v3");
}

TEST(ThreadTuning, FakeFactoryDecides) {
    using Times = std::map<int32_t, float>;  // a missing count fails to load
    // A count replaces the best so far only when it is at least about 5 % faster than that best.
    // In the "under 5 %" row 3 threads take 0.96 and 4 take 0.951, both measured against 1.0, so 2
    // stays. In the row before it each step is a clear gain, 1.0, 0.8, 0.6, 0.5, 0.4, and 8 wins.
    // With 2 processors the much faster count 3 is never tried, because counts above the number of
    // processors are left out.
    struct Row {
        const char* name;
        unsigned cores;
        Times times;
        std::optional<int32_t> best;
        std::vector<int32_t> tried;
    } rows[] = {
        {"two processors try only 2", 2, {{2, 1.0f}, {3, 0.1f}}, 2, {2}},
        {"each clearly faster count wins",
         8,
         {{2, 1.0f}, {3, 0.8f}, {4, 0.6f}, {6, 0.5f}, {8, 0.4f}},
         8,
         {2, 3, 4, 6, 8}},
        {"under 5 % better is not enough",
         8,
         {{2, 1.0f}, {3, 0.96f}, {4, 0.951f}, {6, 2.0f}, {8, 1.0f}},
         2,
         {2, 3, 4, 6, 8}},
        {"the first that loads is the base", 4, {{3, 1.0f}, {4, 0.99f}}, 3, {2, 3, 4}},
        {"nothing loads", 6, {}, std::nullopt, {2, 3, 4, 6}},
        {"seven processors skip 8", 7, {{2, 1.0f}, {6, 0.5f}}, 6, {2, 3, 4, 6}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int32_t> tried;
        auto best = qorv::tune_thread_count(row.cores, [&](int32_t n) -> std::optional<float> {
            // Noted before the lookup, so a count that fails to load still appears in `tried`.
            // This is how the test sees that a failure does not end the search.
            tried.push_back(n);
            auto it = row.times.find(n);
            if (it == row.times.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(best, row.best);
        EXPECT_EQ(tried, row.tried);
    }
}

TEST(ThreadTuning, RecordingChoice) {
    TempDir t;
    // These two are not real recordings. Choosing one needs only a regular file, so they do for
    // the table, and the same a.wav later serves as a file that is chosen but cannot be loaded.
    testutil::write_file(t / "a.wav", "x");
    testutil::write_file(t / "b.wav", "x");
    fs::create_directories(t / "dir.wav");
    auto C = [](float secs, std::optional<std::string> wav) {
        qorv::Entry e;
        e.audio_secs = secs;
        e.wav = std::move(wav);
        return e;
    };
    // The entries are in order from the newest, and the first one that fits wins: b.wav with 3.0 s
    // is taken before the longer a.wav behind it. Both limits are included, so 3.0 and 20.0 s pass
    // while 2.9 and 20.5 s do not.
    struct Row {
        const char* name;
        std::vector<qorv::Entry> entries;
        std::optional<fs::path> expect;
    } rows[] = {
        {"newest suitable", {C(2.9f, "a.wav"), C(3.0f, "b.wav"), C(5.0f, "a.wav")}, t / "b.wav"},
        {"upper bound inclusive", {C(20.5f, "a.wav"), C(20.0f, "a.wav")}, t / "a.wav"},
        {"missing file and folder skipped",
         {C(5.0f, "gone.wav"), C(5.0f, "dir.wav"), C(5.0f, "b.wav")},
         t / "b.wav"},
        {"no file name", {C(5.0f, std::nullopt)}, std::nullopt},
        {"a name that leaves the folder is no file", {C(5.0f, "../x/a.wav")}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::pick_tuning_recording(row.entries, t.path()), row.expect);
    }
    // The search stops at the chosen entry even when its file does not load.
    std::vector<float> samples(48000, 0.25f);
    ASSERT_FALSE(qorv::write_wav(t / "good.wav", samples));
    std::vector<qorv::Entry> broken_first = {C(5.0f, "a.wav"), C(5.0f, "good.wav")};
    EXPECT_FALSE(qorv::load_tuning_recording(broken_first, t.path()));
    std::vector<qorv::Entry> good_first = {C(5.0f, "good.wav"), C(5.0f, "a.wav")};
    auto loaded = qorv::load_tuning_recording(good_first, t.path());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), samples.size());
    // The tolerance leaves room for the rounding of samples on their way through the file.
    EXPECT_NEAR((*loaded)[100], 0.25f, 1e-4f);
}

TEST(ChildCheck, WrongKindEndsOnlyTheChild) {
    LogCapture logs;
    // Without the program each check would fail, and the row that expects a failure would have the
    // wrong reason for it.
    ASSERT_TRUE(fs::exists(program()));
    struct Row {
        const char* name;
        fs::path folder;
        bool usable;
    } rows[] = {
        {"good transducer", fixtures() / "asr", true},
        {"good single model", fixtures() / "asr-omnilingual", true},
        {"good encoder-decoder", fixtures() / "asr-whisper", true},
        {"plain transducer loaded as NeMo", fixtures() / "asr-transducer", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The check takes the folder and starts `program` as a child. For the last row the file
        // names look like a usable transducer, so the scan accepts it and only an actual load can
        // tell; that load ends the child and leaves this process running.
        auto st = qorv::check_asr_model_in_child(program(), engine_dir(), row.folder);
        EXPECT_EQ(st.ok(), row.usable) << (st ? "" : st.error().chain());
        if (!st) {
            EXPECT_EQ(st.error().message(),
                      "sherpa-onnx could not create the recognizer (check the model files)");
            // at() throws if there is no second part, so an error without its cause fails the test
            // and does not read past the end.
            EXPECT_EQ(st.error().parts().at(1), "the model check ended with status 255");
        }
    }
}

// Records the hook calls in plain vectors without a lock: asr_load_thread is called directly here,
// and its hooks are done by the time it returns. The hooks point to this object, so it must
// outlive them. `still_chosen` and `outcome` are left unset, and the tests that need them add
// them.
struct Shown {
    std::vector<std::string> loading, tuning;
    std::vector<std::pair<std::string, bool>> results;
    std::vector<int32_t> stored;
    qorv::AsrLoadHooks hooks(std::optional<std::vector<float>> rec = std::nullopt) {
        qorv::AsrLoadHooks h;
        h.show_loading = [this](const std::string& s) { loading.push_back(s); };
        h.show_tuning = [this](const std::string& s) { tuning.push_back(s); };
        h.show_result = [this](const std::string& s, bool r) { results.emplace_back(s, r); };
        h.store_tuned = [this](int32_t n) { stored.push_back(n); };
        // `rec` is captured by value, so the hook can be called after hooks() has returned and
        // gives the same recording each time.
        h.tuning_recording = [rec] { return rec; };
        return h;
    }
};

// Works on copies, since a load leaves its mark of a proven model and some tests change files; the
// fixtures stay as they are. A model's id is its folder name, for example "m-asr-whisper".
struct ModelsTree {
    TempDir t;
    fs::path models = t / "models";
    explicit ModelsTree() {
        fs::create_directories(models / "asr");
        for (const char* d : {"asr", "asr-transducer", "asr-omnilingual", "asr-whisper"})
            fs::copy(fixtures() / d, models / "asr" / (std::string("m-") + d),
                     fs::copy_options::recursive);
    }
    // A job that passes with the defaults: one thread, no tuning because `tuned` is true, and the
    // real program for the check in a child. Tests change single fields to get at the other paths.
    qorv::AsrLoadJob job(const std::string& id) {
        qorv::AsrLoadJob j;
        j.engine_folder = engine_dir();
        j.models_folder = models;
        j.model_id = id;
        j.display_name = "Model " + id;
        j.threads = 1;
        j.tuned = true;
        j.check_program = program();
        return j;
    }
};

TEST(LoadThread, LoadsChecksAndNeverLeavesAnotherModelInUse) {
    LogCapture logs;
    ModelsTree tree;
    qorv::RecognizerSlot slot;
    Shown shown;
    auto out = qorv::asr_load_thread(tree.job("m-asr"), slot, shown.hooks());
    ASSERT_TRUE(out.loaded) << (out.error ? out.error->chain() : "");
    EXPECT_FALSE(out.gpu);
    EXPECT_EQ(shown.loading, std::vector<std::string>{"Wczytuję Model m-asr…"});
    ASSERT_EQ(shown.results.size(), 1u);
    EXPECT_EQ(shown.results[0], std::make_pair(std::string("Model m-asr · lokalnie"), true));
    // A successful load leaves its proof behind, which later loads of the same folder rely on.
    EXPECT_TRUE(qorv::asr_model_proven(tree.models / "asr/m-asr"));
    EXPECT_TRUE(logs.any_contains("Model m-asr loaded in "));
    {
        // The lock is kept to a block of its own, as the next load needs the same mutex to change
        // the slot; holding it across that call would block it.
        std::lock_guard lock(slot.mu);
        ASSERT_TRUE(slot.recognizer);
        EXPECT_EQ(text_of(*slot.recognizer, speech()), "hello world");
    }

    {
        std::lock_guard lock(slot.mu);
        EXPECT_EQ(slot.model_id, "m-asr");
    }

    // The wrong kind fails in the child; this process lives on, and the model chosen before is
    // not left in the slot to answer for the one that failed.
    std::vector<std::optional<qorv::Error>> outcomes;
    auto hooks = shown.hooks();
    // `outcome` gets the error itself, while `show_result` gets only a text for the user. Both
    // have to report the same failed load exactly once.
    hooks.outcome = [&](const std::optional<qorv::Error>& e) { outcomes.push_back(e); };
    auto bad = qorv::asr_load_thread(tree.job("m-asr-transducer"), slot, hooks);
    EXPECT_FALSE(bad.loaded);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->message(),
              "sherpa-onnx could not create the recognizer (check the model files)");
    ASSERT_EQ(shown.results.size(), 2u);
    EXPECT_EQ(shown.results[1],
              std::make_pair(std::string("Brak modelu Model m-asr-transducer · pobierz w Katalogu"),
                             false));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(outcomes[0]->message(), bad.error->message());
    EXPECT_TRUE(logs.any_contains("asr load: sherpa-onnx could not create the recognizer"));
    EXPECT_FALSE(qorv::asr_model_proven(tree.models / "asr/m-asr-transducer"));
    {
        // The recogniser and its id are cleared together, so nobody can read the name of a model
        // that is no longer there.
        std::lock_guard lock(slot.mu);
        EXPECT_FALSE(slot.recognizer);
        EXPECT_EQ(slot.model_id, "");
    }
}

// onnxruntime's pool threads spin after a load with nothing to do: a load made for the
// program has one thread until a dictation raises it to its count, between recognitions.
TEST(LoadThread, OneThreadUntilADictationRaisesIt) {
    ModelsTree tree;
    qorv::RecognizerSlot slot;
    Shown shown;
    auto job = tree.job("m-asr");
    // The job asks for 3 threads, but with the switch on the load reports 1 and leaves the 3 for
    // the first raise.
    job.threads = 3;
    job.one_thread_until_dictation = true;
    auto out = qorv::asr_load_thread(job, slot, shown.hooks());
    ASSERT_TRUE(out.loaded) << (out.error ? out.error->chain() : "");
    EXPECT_EQ(out.threads, 1);
    // Takes the slot's lock itself, so it must not be called while the test holds it. An empty
    // slot gives -1, which no real count equals.
    auto threads = [&slot] {
        std::lock_guard lock(slot.mu);
        return slot.recognizer ? slot.recognizer->threads() : -1;
    };
    ASSERT_TRUE(qorv::raise_recognizer_threads(slot));
    EXPECT_EQ(threads(), 3);
    {
        std::lock_guard lock(slot.mu);
        EXPECT_EQ(text_of(*slot.recognizer, speech()), "hello world");
    }
    EXPECT_FALSE(qorv::raise_recognizer_threads(slot)) << "raised once";

    // Without the switch (the benchmark's and a test's loads) the count is the job's at once.
    job.one_thread_until_dictation = false;
    ASSERT_TRUE(qorv::asr_load_thread(job, slot, shown.hooks()).loaded);
    EXPECT_EQ(threads(), 3);
    // Nothing is left to raise after a load that already has its full count, so the answer is
    // false.
    EXPECT_FALSE(qorv::raise_recognizer_threads(slot));
}

TEST(LoadThread, FirstLoadOfAnEncoderDecoderIsProvenInAChild) {
    LogCapture logs;
    ModelsTree tree;
    const fs::path folder = tree.models / "asr/m-asr-whisper";
    qorv::RecognizerSlot slot;
    Shown shown;
    // A checker that always refuses: the unproven model is not loaded.
    auto refused = tree.job("m-asr-whisper");
    // /bin/false always exits with a failure, whatever it is asked to check. It stands for a model
    // that fails the check and, further down, shows whether the check is run at all.
    refused.check_program = "/bin/false";
    EXPECT_FALSE(qorv::asr_load_thread(refused, slot, shown.hooks()).loaded);
    EXPECT_FALSE(qorv::asr_model_proven(folder));

    auto out = qorv::asr_load_thread(tree.job("m-asr-whisper"), slot, shown.hooks());
    ASSERT_TRUE(out.loaded) << (out.error ? out.error->chain() : "");
    EXPECT_TRUE(qorv::asr_model_proven(folder));
    EXPECT_EQ(shown.results.back(),
              std::make_pair(std::string("Model m-asr-whisper · lokalnie"), true));
    {
        std::lock_guard lock(slot.mu);
        ASSERT_TRUE(slot.recognizer);
        EXPECT_EQ(slot.recognizer->kind(), AsrModelKind::EncoderDecoder);
        EXPECT_EQ(text_of(*slot.recognizer, speech()), "hello world");
    }
    // Proven now: the refusing checker is no longer asked.
    EXPECT_TRUE(qorv::asr_load_thread(refused, slot, shown.hooks()).loaded);
}

TEST(LoadThread, MissingModelEmptiesTheSlot) {
    LogCapture logs;
    ModelsTree tree;
    qorv::RecognizerSlot slot;
    Shown shown;
    ASSERT_TRUE(qorv::asr_load_thread(tree.job("m-asr"), slot, shown.hooks()).loaded);
    // The slot still holds "m-asr" from the line above. A folder that does not exist has to empty
    // it as well, or the old model would answer under the new choice.
    auto out = qorv::asr_load_thread(tree.job("nothing-here"), slot, shown.hooks());
    EXPECT_FALSE(out.loaded);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message(),
              "no model folder " + (tree.models / "asr/nothing-here").string());
    EXPECT_EQ(
        shown.results.back(),
        std::make_pair(std::string("Brak modelu Model nothing-here · pobierz w Katalogu"), false));
    std::lock_guard lock(slot.mu);
    EXPECT_FALSE(slot.recognizer);
}

// A second "Użyj" before the first load ends: the older load leaves the slot to the newer
// one and shows nothing, whichever step it had reached when the choice moved on.
TEST(LoadThread, ALoadWhoseModelIsNoLongerChosenInstallsAndShowsNothing) {
    struct Case {
        const char* name;
        const char* model;
        bool moved_at_start;  // else once the slot was emptied, before the install
        bool slot_kept;       // the model loaded before is still there
    };
    for (const Case& c : {Case{"before the slot is emptied", "m-asr-whisper", true, true},
                          Case{"before the install", "m-asr-whisper", false, false},
                          Case{"a missing model", "nothing-here", true, true}}) {
        SCOPED_TRACE(c.name);
        ModelsTree tree;
        qorv::RecognizerSlot slot;
        Shown first;
        ASSERT_TRUE(qorv::asr_load_thread(tree.job("m-asr"), slot, first.hooks()).loaded);

        Shown shown;
        bool chosen = true;
        auto hooks = shown.hooks();
        hooks.still_chosen = [&chosen] { return chosen; };
        // The hooks serve as a way into the middle of the load. show_loading comes before the slot
        // is emptied, so a change of choice at that moment leaves the earlier model in place.
        if (c.moved_at_start) {
            hooks.show_loading = [&chosen](const std::string&) { chosen = false; };
        } else {
            // This hook is called after the slot was emptied and before the new model is
            // installed, even for a job marked as tuned. The older load has then already removed
            // the earlier model, so the slot ends up empty and is left for the newer load to fill.
            hooks.tuning_recording = [&chosen] {
                chosen = false;
                return std::optional<std::vector<float>>();
            };
        }
        auto job = tree.job(c.model);
        job.check_program.clear();
        auto out = qorv::asr_load_thread(job, slot, hooks);
        EXPECT_TRUE(out.superseded);
        EXPECT_FALSE(out.loaded);
        // The streamed front() is evaluated only when the expectation fails, and then there is a
        // first result to show.
        EXPECT_TRUE(shown.results.empty()) << shown.results.front().first;
        std::lock_guard lock(slot.mu);
        ASSERT_EQ(slot.recognizer.has_value(), c.slot_kept);
        if (c.slot_kept) {
            // The model loaded before is the transducer "m-asr" and the one being loaded is an
            // encoder-decoder, so the kind tells which of them is in the slot.
            EXPECT_NE(slot.recognizer->kind(), AsrModelKind::EncoderDecoder);
        }
    }
}

TEST(LoadThread, ProofIsVoidedWhenAFileChanges) {
    ModelsTree tree;
    fs::path folder = tree.models / "asr/m-asr";
    EXPECT_FALSE(qorv::asr_model_proven(folder));
    qorv::mark_asr_model_proven(folder);
    EXPECT_TRUE(qorv::asr_model_proven(folder));
    auto size = fs::file_size(folder / "tokens.txt");
    std::string tokens = testutil::read_file(folder / "tokens.txt");
    // One added newline makes the file a byte longer. The size is checked to differ, so the test
    // does not depend on how finely the file system records times.
    testutil::write_file(folder / "tokens.txt", tokens + "\n");
    EXPECT_NE(fs::file_size(folder / "tokens.txt"), size);
    EXPECT_FALSE(qorv::asr_model_proven(folder));
}

TEST(LoadThread, TunesOnceWithARecording) {
    LogCapture logs;
    ModelsTree tree;
    qorv::RecognizerSlot slot;
    Shown shown;
    auto job = tree.job("m-asr");
    job.tuned = false;
    // Tuning needs both: `tuned` false in the job and a recording from the hook. The chosen count
    // is handed to `store_tuned` once and is also the count the model ends up with, which is why
    // the two are compared and no fixed number is expected.
    auto out = qorv::asr_load_thread(job, slot, shown.hooks(speech()));
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(shown.tuning, std::vector<std::string>{"Dopasowuję do procesora…"});
    ASSERT_EQ(shown.stored.size(), 1u);
    EXPECT_EQ(out.threads, shown.stored[0]);
    EXPECT_TRUE(logs.any_contains("asr with 2 threads: "));

    // Already tuned, or no recording: no tuning.
    Shown again;
    job.tuned = true;
    qorv::asr_load_thread(job, slot, again.hooks(speech()));
    job.tuned = false;
    qorv::asr_load_thread(job, slot, again.hooks());
    EXPECT_TRUE(again.tuning.empty());
    EXPECT_TRUE(again.stored.empty());
}

}  // namespace

namespace {

// With debug on, the engine prints the config it parsed: every string field set to its own
// name must come back, which proves the library reads our layout where we wrote it.
TEST(RecognizerAbi, EngineReadsEveryFieldWhereWeWroteIt) {
    auto loaded = engine::load_engine(engine_dir());
    ASSERT_TRUE(std::holds_alternative<const engine::SherpaApi*>(loaded));
    const auto* api = std::get<const engine::SherpaApi*>(loaded);
    // Zeroed first, so that fields which are not in the list below reach the engine as null or 0.
    SherpaOnnxOfflineRecognizerConfig c{};
    c.feat_config.sample_rate = 16000;
    c.feat_config.feature_dim = 80;
    auto& m = c.model_config;
    std::vector<std::pair<const char**, std::string>> fields = {
        {&m.transducer.encoder, "model_config.transducer.encoder"},
        {&m.transducer.decoder, "model_config.transducer.decoder"},
        {&m.transducer.joiner, "model_config.transducer.joiner"},
        {&m.whisper.encoder, "model_config.whisper.encoder"},
        {&m.whisper.language, "model_config.whisper.language"},
        {&m.tokens, "model_config.tokens"},
        {&m.model_type, "model_config.model_type"},
        {&m.omnilingual.model, "model_config.omnilingual.model"},
        {&m.cohere_transcribe.encoder, "model_config.cohere_transcribe.encoder"},
        {&c.lm_config.model, "lm_config.model"},
        {&c.decoding_method, "decoding_method"},
        {&c.hotwords_file, "hotwords_file"},
        {&c.rule_fsts, "rule_fsts"},
        {&c.rule_fars, "rule_fars"},
        {&c.hr.lexicon, "hr.lexicon"},
    };
    // Iterates by reference: the config stores the pointer to each string's characters, so it has
    // to be the string inside the vector, not a copy that dies at the end of each turn. The vector
    // must not grow after this for the same reason.
    for (auto& [slot, name] : fields) *slot = name.c_str();
    m.provider = "cpu";
    m.num_threads = 1;
    m.debug = 1;

    TempDir t;
    fs::path err_file = t / "stderr.txt";
    // Empties the stdio buffer before descriptor 2 is switched, otherwise earlier text would end
    // up in the captured file.
    std::fflush(stderr);
    // The engine is a library in this process and writes to the process's own stderr, so
    // descriptor 2 itself is pointed at the file. The duplicate is the way back to the real
    // stderr.
    int saved = dup(2);
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    // Descriptor 2 now refers to the same open file, so this one is no longer needed.
    close(fd);
    const SherpaOnnxOfflineRecognizer* r = nullptr;
    // Creating a recogniser from files that do not exist may also throw. The exception is caught
    // here so that stderr is still put back below.
    try {
        r = api->CreateOfflineRecognizer(&c);
    } catch (const std::exception&) {
    }
    // Flushed before the switch back, so that the end of the engine's output still goes to the
    // file. The expectations come after the switch, so their messages are seen on the real stderr.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    if (r) api->DestroyOfflineRecognizer(r);
    EXPECT_EQ(r, nullptr) << "no such files: the engine must refuse";
    std::string printed = testutil::read_file(err_file);
    for (const auto& [slot, name] : fields) {
        SCOPED_TRACE(name);
        // The quotes are part of the search, so a name cannot be found inside a longer one:
        // "model_config.tokens" has to appear as a whole value. A failure prints at most the first
        // 2000 characters.
        EXPECT_NE(printed.find("\"" + name + "\""), std::string::npos) << printed.substr(0, 2000);
    }
}

}  // namespace
