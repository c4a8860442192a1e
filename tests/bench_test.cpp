// needs: engine exe
#include "speech/bench.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "base/data_dir.h"
#include "log_capture.h"
#include "lying_wav.h"
#include "speech_util.h"
#include "test_util.h"
#include "audio/wav.h"

namespace {

namespace fs = std::filesystem;
using qorv::TranscriptDiff;
using testutil::TempDir;

// Both folders come from the environment of the test run, so no path is fixed in the code. The
// first holds the small models, one folder each; the second holds the engine's shared libraries.
fs::path fixtures() { return testutil::env_or_empty("FIXTURE_DIR"); }
fs::path engine_dir() { return testutil::env_or_empty("ENGINE_LIB_DIR"); }

// Each row gives two texts and the expected pair: the word edits needed to turn one into the
// other, then the number of words in the reference. The first number can exceed the second:
// "biało-czerwony" against "biało czerwony" is one substitution plus one insertion over a single
// reference word, so {2, 1}. Shifting "a b c d" to "b c d e" costs one deletion and one insertion,
// so {2, 4}.
TEST(CompareTranscripts, Table) {
    struct Row {
        const char* name;
        const char* reference;
        const char* hypothesis;
        TranscriptDiff expect;
    } rows[] = {
        {"punctuation and case do not count", "Ala ma kota.", "ala ma, kota", {0, 3}},
        {"empty reference", "", "jeden dwa", {2, 0}},
        {"empty hypothesis", "jeden dwa", "", {2, 2}},
        {"two hyphens are no word", "--", "", {0, 0}},
        {"one substitution", "Zażółć gęślą jaźń", "zażółć gęsią jaźń", {1, 3}},
        {"Polish capitals lowered", "ŻÓŁW ŁÓDŹ", "żółw łódź", {0, 2}},
        {"inner hyphen keeps one word", "biało-czerwony", "biało czerwony", {2, 1}},
        {"insertion and deletion", "a b c d", "b c d e", {2, 4}},
        {"any white space splits", "raz\tdwa\u00a0trzy", "raz dwa trzy", {0, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qorv::compare_transcripts(row.reference, row.hypothesis), row.expect);
    }
}

// Punctuation is stripped at the ends of a word and kept inside it, so the apostrophes in "don't"
// and "rock'n'roll" survive while quotes, brackets and the exclamation mark go. A token of
// punctuation alone, here "--", leaves nothing and yields no word. Extra spaces at either end
// yield no empty words.
TEST(NormalizeForCompare, KeepsInnerPunctuation) {
    EXPECT_EQ(qorv::normalize_for_compare("  \"Don't\" (stop) -- rock'n'roll!  "),
              (std::vector<std::string>{"don't", "stop", "rock'n'roll"}));
}

// The whole text must be one decimal number with at most one sign that fits in 32 signed bits;
// otherwise the result is 4. 2147483647 is the largest value accepted and 2147483648, one more,
// falls back. A leading space or a trailing letter also falls back, but a negative number such as
// -1 is passed through unchanged.
TEST(BenchThreads, Table) {
    struct Row {
        const char* value;
        std::int32_t expect;
    } rows[] = {{nullptr, 4},
                {"", 4},
                {"abc", 4},
                {"6", 6},
                {"+3", 3},
                {"-1", -1},
                {"2147483647", 2147483647},
                {"2147483648", 4},
                {"+-2", 4},
                {"3x", 4},
                {" 3", 4},
                {"+", 4},
                {"-", 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(missing)");
        EXPECT_EQ(qorv::bench_threads(row.value), row.expect);
    }
}

// An entry counts when no language model rewrote it, its recording name is set and plain, and the
// file exists. The entries start out as rewritten ones, and the lines after the loop turn five of
// them into plain dictations, three of which have a recording that cannot be used.
TEST(ListRecordings, OnlyPlainDictationsWithAFile) {
    TempDir t;
    std::vector<qorv::Entry> history(50);
    for (size_t i = 0; i < history.size(); ++i) {
        history[i].text = "tekst " + std::to_string(i + 1);
        history[i].ai = "Claude";  // rewritten by a language model
        history[i].wav = "nagranie-" + std::to_string(i + 1) + ".wav";
        // The file is written for each entry, rewritten ones too, so those are left out because of
        // their `ai` field and not for want of a file.
        testutil::write_file(t / *history[i].wav, "x");
    }
    // Indexes start at 0 and the texts at 1, so entries 11 and 24 are the expected "tekst 12" and
    // "tekst 25". Entries 30 to 32 are plain as well, but each has its own problem with `wav`.
    history[11].ai.clear();
    history[24].ai.clear();
    history[30].ai.clear();
    history[30].wav.reset();  // plain, but no recording
    history[31].ai.clear();
    fs::remove(t / *history[31].wav);  // plain, file removed
    history[32].ai.clear();
    history[32].wav = "../nagranie-1.wav";  // not a plain name
    // The limit of 10 is above the two matches, so this call shows the filter alone. The result
    // keeps the order of the history.
    auto got = qorv::list_recordings(history, t.path(), 10);
    std::vector<qorv::TestRecording> expect = {{t / "nagranie-12.wav", "tekst 12"},
                                               {t / "nagranie-25.wav", "tekst 25"}};
    EXPECT_EQ(got, expect);
    // With two matches and a limit of 1 the list stops at one.
    EXPECT_EQ(qorv::list_recordings(history, t.path(), 1).size(), 1u);
}

// A data tree as the benchmark expects it: engine libraries, the "parakeet-v3" model (the
// NeMo fixture) and the detector model.
struct BenchTree {
    // Must stay the first member: `base` and `recs` are built from it in declaration order, and it
    // is destroyed last.
    TempDir t;
    fs::path base = t / "base";
    fs::path recs = t / "recs";
    // The arguments take parts away for the failure tests: a null `model` leaves "asr" empty, and
    // `with_vad` false leaves out the detector's folder altogether.
    BenchTree(bool with_vad = true, const char* model = "asr") {
        fs::path native = qorv::native_dir(base);
        fs::create_directories(native);
        // Links are enough here, and they save copying the libraries for each tree.
        for (const char* lib : {"libonnxruntime.so", "libsherpa-onnx-c-api.so"})
            fs::create_symlink(engine_dir() / lib, native / lib);
        fs::path models = qorv::models_folder(base);
        fs::create_directories(models / "asr");
        // Without options fs::copy creates the target folder and copies the files directly inside
        // the source, not its subfolders. The parent "asr" must exist already, which is why it is
        // created even when no model follows.
        if (model) fs::copy(fixtures() / model, models / "asr/parakeet-v3");
        if (with_vad) {
            fs::create_directories(models / "vad");
            fs::copy_file(testutil::env_or_empty("SILERO_VAD_MODEL"),
                          models / "vad/silero_vad.onnx");
        }
        fs::create_directories(recs);
    }
};

const std::vector<float>& speech() { return speechutil::test_sentence(); }

// Three sentences with 1.5 s of silence between: long enough for cuts while "recording".
std::vector<float> long_speech() {
    std::vector<float> out;
    for (int i = 0; i < 3; ++i) {
        out.insert(out.end(), speech().begin(), speech().end());
        // 24000 samples at 16000 per second make 1.5 s. The last sentence gets its pause too, so
        // the recording ends in silence.
        out.insert(out.end(), 24000, 0.0f);
    }
    return out;
}

// What one run leaves behind: the status the program would exit with and the two output streams,
// kept apart so that a test can check each alone.
struct BenchRun {
    int status;
    std::string out, err;
};

// Runs the benchmark inside the test process with string streams in place of the standard ones. An
// empty `folder` stands for a missing command line argument.
BenchRun bench(const BenchTree& tree, std::optional<std::string> folder) {
    std::ostringstream out, err;
    int st = qorv::run_benchmark(folder, tree.base, out, err);
    return {st, out.str(), err.str()};
}

// Checks the exact shape of the report. A file whose streamed text differs from the whole pass
// takes three lines, one without differences takes a single line, and the total comes last: 3 + 1
// + 1 = 5 lines here.
TEST(Benchmark, PrintsOneLinePerFileAndTheTotal) {
    ASSERT_GT(speech().size(), 16000u);
    BenchTree tree;
    // A result that tests false means the file was written. The files are created in reverse order
    // of name, while the report must list "a-long.wav" first.
    ASSERT_FALSE(qorv::write_wav(tree.recs / "b-short.wav", speech()));
    ASSERT_FALSE(qorv::write_wav(tree.recs / "a-long.wav", long_speech()));
    // The extension is matched with its case, so ".WAV" is passed over just like ".txt".
    testutil::write_file(tree.recs / "UPPER.WAV", "not taken");
    testutil::write_file(tree.recs / "notes.txt", "not taken");
    // The variable may be inherited from the shell. If it were set, the short file would print its
    // texts too and the line count would be wrong.
    unsetenv("QORV_BENCH_ALL");
    auto r = bench(tree, tree.recs.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    // The long file is streamed in pieces, each answering "hello world"; the whole pass once.
    ASSERT_EQ(got.size(), 5u) << r.out;
    // Groups: 1 file name, 2 length in seconds, 3 and 4 the two times, 5 differing words, 6 words
    // in the whole-pass text, which serves as the reference. The times vary from run to run, so
    // only their form is checked.
    const std::regex line(
        R"((\S+) \| (\d+\.\d) s \| whole (\d+) ms \| after release (\d+) ms \| diff (\d+)/(\d+) words)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, line)) << got[0];
    EXPECT_EQ(m[1], "a-long.wav");
    // Computed with the same float division and one decimal place, so both sides round alike.
    EXPECT_EQ(m[2], fmt::format("{:.1f}", static_cast<float>(long_speech().size()) / 16000.0f));
    EXPECT_EQ(m[6], "2");
    // The whole pass gives "hello world", two words, and the streamed text repeats it. Two pieces
    // would make 2/2 and three pieces 4/2, so the test asks only for something other than 0.
    EXPECT_NE(m[5], "0");
    EXPECT_EQ(got[1], "   whole:    hello world");
    // Only the start is compared, because the number of pieces depends on where the detector cuts;
    // two are enough to show that the file was streamed in parts.
    EXPECT_TRUE(got[2].starts_with("   streamed: hello world hello world")) << got[2];
    ASSERT_TRUE(std::regex_match(got[3], m, line)) << got[3];
    EXPECT_EQ(m[1], "b-short.wav");
    EXPECT_EQ(m[2], fmt::format("{:.1f}", static_cast<float>(speech().size()) / 16000.0f));
    EXPECT_EQ(m[5], "0");
    EXPECT_EQ(m[6], "2");
    EXPECT_TRUE(std::regex_match(got[4], std::regex(R"(TOTAL whole \d+ ms, after release \d+ ms)")))
        << got[4];

    // With the variable present the texts are printed even for a file without differences.
    setenv("QORV_BENCH_ALL", "", 1);
    auto all = bench(tree, tree.recs.string());
    // Removed before the checks, so that later tests in this process do not inherit it.
    unsetenv("QORV_BENCH_ALL");
    EXPECT_NE(all.out.find("b-short.wav"), std::string::npos);
    // The run of lines up to TOTAL ties these texts to the last file, "b-short.wav", which printed
    // none in the first run.
    EXPECT_NE(all.out.find("   whole:    hello world\n   streamed: hello world\nTOTAL"),
              std::string::npos)
        << all.out;
}

// Each row builds a tree with one thing missing or wrong and states the status and the exact
// standard output. The row without any .wav file is the exception: it succeeds with a total of
// zero.
TEST(Benchmark, Failures) {
    struct Row {
        const char* name;
        bool with_vad;
        const char* model;
        std::vector<std::string> files;  // "name" gets speech, "name/" is a folder
        std::optional<std::string> folder_name;
        int status;
        std::string out;  // exact standard output
        std::string err_start;
        std::string lying_wav;  // bytes of a file "lie.wav" besides `files`
        std::string err_has;    // a part of the error
    } rows[] = {
        {"folder argument missing", true, "asr", {}, std::nullopt, 1, "", "Error: cannot list "},
        {"no wav file",
         true,
         "asr",
         {"x.txt"},
         "recs",
         0,
         "TOTAL whole 0 ms, after release 0 ms\n",
         ""},
        {"a folder named .wav", true, "asr", {"dir.wav/"}, "recs", 1, "", "Error: "},
        {"no detector model",
         false,
         "asr",
         {"a.wav"},
         "recs",
         1,
         "",
         "Error: cannot create the voice activity detector"},
        {"no speech model", true, nullptr, {"a.wav"}, "recs", 1, "", "Error: no model folder "},
        // Refused in Polish before anything is sized from the header.
        {"a header of 1 Hz",
         true,
         "asr",
         {},
         "recs",
         1,
         "",
         "Error: ",
         testutil::lying_wav(1, 2'000'000),
         "błędna częstotliwość"},
        {"a header claiming more than the file holds",
         true,
         "asr",
         {},
         "recs",
         1,
         "",
         "Error: ",
         testutil::lying_wav(16000, 16000, 4'000'000),
         "plik jest ucięty"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new tree for each row, so files of one case cannot reach the next.
        BenchTree tree(row.with_vad, row.model);
        for (const auto& f : row.files) {
            // The slash marks a folder. In "dir.wav/" the name itself still ends in ".wav", so the
            // listing takes it and the failure comes when it is read.
            if (f.ends_with("/"))
                fs::create_directories(tree.recs / f);
            else if (f.ends_with(".wav"))
                ASSERT_FALSE(qorv::write_wav(tree.recs / f, speech()));
            else
                testutil::write_file(tree.recs / f, "x");
        }
        // Written as raw bytes, since write_wav makes a header from the samples it is given and
        // could not produce a false one.
        if (!row.lying_wav.empty()) testutil::write_file(tree.recs / "lie.wav", row.lying_wav);
        std::optional<std::string> folder;
        if (row.folder_name) folder = (tree.t / *row.folder_name).string();
        auto r = bench(tree, folder);
        EXPECT_EQ(r.status, row.status);
        // For the failing rows this is empty: a run that fails prints no total.
        EXPECT_EQ(r.out, row.out);
        EXPECT_TRUE(r.err.starts_with(row.err_start)) << r.err;
        // Rows that leave `err_has` out hold an empty string here, which find() reports at
        // position 0, so the check passes for them.
        EXPECT_NE(r.err.find(row.err_has), std::string::npos) << r.err;
        if (!row.err_start.empty()) EXPECT_TRUE(r.err.ends_with("\n"));
    }
}

// A portable copy of the program: its data folder (with native and models) lies beside it,
// the fixture of `model` as "parakeet-v3".
struct PortableCopy {
    // Declared first because `exe` and `env` are built from it; the folder lives as long as the
    // object, so the object must outlive any child process started from it.
    TempDir t;
    fs::path exe = t / "qorv-voice";
    // Points the child's configuration and data folders into the temporary folder, away from those
    // of the user running the tests.
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (t / "roaming").string(),
                                    "XDG_DATA_HOME=" + (t / "local").string()};
    explicit PortableCopy(const char* model) {
        // copy_file carries the permissions over, so the copy can be executed.
        fs::copy_file(testutil::env_or_empty("QORV_VOICE_EXE"), exe);
        fs::path data = t / "QORV Voice data";
        fs::create_directories(data / "models/asr");
        fs::copy(fixtures() / model, data / "models/asr/parakeet-v3");
        fs::create_directories(data / "models/vad");
        fs::copy_file(testutil::env_or_empty("SILERO_VAD_MODEL"),
                      data / "models/vad/silero_vad.onnx");
    }
};

// The tests above call the benchmark directly; this one checks that its status becomes the exit
// code of the real program. An empty folder succeeds with 0, and "--bench" without a folder ends
// with 1.
TEST(Benchmark, TheProgramEndsWithItsStatus) {
    PortableCopy copy("asr");
    const TempDir& t = copy.t;
    fs::create_directories(t / "empty");
    auto ok =
        testutil::run_process({copy.exe.string(), "--bench", (t / "empty").string()}, copy.env);
    EXPECT_EQ(ok.status, 0) << ok.err;
    auto bad = testutil::run_process({copy.exe.string(), "--bench"}, copy.env);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Error: cannot list "), std::string::npos) << bad.err;
}

TEST(Benchmark, EncoderDecoderOnATinyAndALongRecording) {
    ASSERT_GT(speech().size(), 16000u);
    // The program in a child: an engine crash on the 3 ms file fails this test only.
    PortableCopy copy("asr-whisper");
    const TempDir& t = copy.t;
    fs::path recs = t / "recs";
    fs::create_directories(recs);
    // 45 s: the speech comes after 35 s of silence, past what the model reads at once.
    std::vector<float> long_one(35 * 16000, 0.0f);
    long_one.insert(long_one.end(), speech().begin(), speech().end());
    // Pads the end with silence to exactly 720000 samples, which is printed as 45.0 s. The
    // sentence must fit in the 10 s after the leading silence, or resize would cut it.
    long_one.resize(45 * 16000, 0.0f);
    ASSERT_FALSE(qorv::write_wav(recs / "a-long.wav", long_one));
    // 48 samples at 16000 per second are 3 ms, which the report rounds to "0.0".
    ASSERT_FALSE(qorv::write_wav(recs / "b-tiny.wav", std::vector<float>(48, 0.5f)));

    auto env = copy.env;
    // Neither file is expected to show a difference, so their texts appear only because of
    // QORV_BENCH_ALL. Two files of three lines each and the total make the 7 lines checked below.
    env.insert(env.end(), {"QORV_BENCH_ALL=1", "QORV_THREADS=1"});
    auto r =
        testutil::run_process({copy.exe.string(), "--bench", recs.string()}, env, t / "out.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = testutil::read_file(t / "out.txt");
    std::istringstream lines(out);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    ASSERT_EQ(got.size(), 7u) << out;
    // Here the difference is captured as one group, "0/2", because both numbers are known in
    // advance.
    const std::regex line(
        R"((\S+) \| (\d+\.\d) s \| whole \d+ ms \| after release \d+ ms \| diff (\d+/\d+) words)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, line)) << got[0];
    EXPECT_EQ(m[1], "a-long.wav");
    EXPECT_EQ(m[2], "45.0");
    // Two words in the reference prove that the whole pass reached the speech after the long
    // silence, and 0 that streaming gave the same words.
    EXPECT_EQ(m[3], "0/2");
    EXPECT_EQ(got[1], "   whole:    hello world");
    EXPECT_EQ(got[2], "   streamed: hello world");
    ASSERT_TRUE(std::regex_match(got[3], m, line)) << got[3];
    EXPECT_EQ(m[1], "b-tiny.wav");
    EXPECT_EQ(m[2], "0.0");
    // Both passes hear nothing in the tiny file. An empty reference is reported as 0/0 and is not
    // an error.
    EXPECT_EQ(m[3], "0/0");
    // The padding after the label stays even when the text is empty.
    EXPECT_EQ(got[4], "   whole:    ");
    EXPECT_EQ(got[5], "   streamed: ");
    EXPECT_TRUE(got[6].starts_with("TOTAL whole ")) << got[6];
}

// --- The self-test ------------------------------------------------------------------------

struct SelfTestTree {
    // A models folder with one good model and several that must be refused or checked first. The
    // folder names under "asr" are the ids that the tests pass to job(), so renaming one means
    // changing the table too.
    TempDir t;
    fs::path models = t / "models";
    fs::path recs = t / "nagrania";
    SelfTestTree() {
        fs::create_directories(models / "asr");
        fs::copy(fixtures() / "asr", models / "asr/good");
        fs::copy(fixtures() / "asr-transducer", models / "asr/wrong-kind");
        fs::copy(fixtures() / "asr-whisper", models / "asr/whisper-turbo");
        // A download that went wrong: the model file is there, its bytes are not a model.
        fs::copy(fixtures() / "asr", models / "asr/damaged");
        // Overwrites only the model files; the rest of the copy stays intact, so the folder still
        // looks complete and the fault shows up when the engine loads it.
        for (const auto& f : fs::directory_iterator(models / "asr/damaged"))
            if (f.path().extension() == ".onnx")
                testutil::write_file(f.path(), "<html>not found</html>");
        fs::create_directories(recs);
    }
    // `current` decides which recogniser is tested: the one in the slot when true, a private one
    // loaded for the test when false. `check_program` is the real program, which proves some
    // models in a child process first.
    qorv::SelfTestJob job(const std::string& id, bool current) {
        qorv::SelfTestJob j;
        j.model_id = id;
        j.is_current = current;
        j.threads = 1;
        j.models_folder = models;
        j.engine_folder = engine_dir();
        j.check_program = testutil::env_or_empty("QORV_VOICE_EXE");
        return j;
    }
};

TEST(SelfTest, Table) {
    ASSERT_GT(speech().size(), 16000u);
    SelfTestTree tree;
    ASSERT_FALSE(qorv::write_wav(tree.recs / "1.wav", speech()));
    ASSERT_FALSE(qorv::write_wav(tree.recs / "2.wav", speech()));
    testutil::write_file(tree.recs / "broken.wav", "not a wav file");
    using Recs = std::vector<qorv::TestRecording>;
    // The engine hears "hello world" in both files. The first reference matches (0 of 2) and the
    // second lacks one word (1 of 3). The words are summed before dividing, 1 / 5 = 20%; averaging
    // 0% and 33% would give 17%.
    const Recs two = {{tree.recs / "1.wav", "Hello, world!"},
                      {tree.recs / "2.wav", "hello there world"}};
    // The rows keep pointers to this slot and to `empty`, so both must be declared before the
    // table and outlive it.
    qorv::RecognizerSlot loaded;
    {
        auto files = qorv::scan_asr_model_files(tree.models / "asr/good");
        auto r = qorv::load_offline_recognizer(engine_dir(), files.value(), 1, "cpu");
        ASSERT_TRUE(r.ok());
        loaded.recognizer.emplace(std::move(r.value()));
        // The id must be set along with the recogniser: the self-test uses the slot only if this
        // matches the job's model, as the "whisper-turbo" row with this slot shows.
        loaded.model_id = "good";
    }
    qorv::RecognizerSlot empty;
    // A stored load failure as the slot's owner would report it. The inner message must turn up in
    // the log, while the note gives only the Polish explanation.
    const qorv::Error garbage =
        qorv::Error("the model check ended with status 139").context(qorv::kRecognizerCreateFailed);
    struct Row {
        const char* name;
        std::string id;
        bool current;
        qorv::RecognizerSlot* slot;
        Recs recs;
        // Matched against the whole note, so brackets and dots that are meant literally are
        // escaped. The average time varies and is matched by form.
        std::string expect;  // a regular expression
        std::string logged;  // the engine's or the reader's words, in the log only; "" for none
        std::optional<qorv::Error> load_failure = std::nullopt;  // of the model in use
    } rows[] = {
        // 1 of 5 reference words differs ("there" is not heard).
        {"shared recogniser", "good", true, &loaded, two,
         R"(Twoje nagrania \(2\): 20% różnic · śr\. \d+,\d s)", ""},
        {"private recogniser", "good", false, &empty, two,
         R"(Twoje nagrania \(2\): 20% różnic · śr\. \d+,\d s)", ""},
        {"encoder-decoder model, proven in a child first", "whisper-turbo", false, &empty, two,
         R"(Twoje nagrania \(2\): 20% różnic · śr\. \d+,\d s)", ""},
        {"all references empty",
         "good",
         true,
         &loaded,
         {{tree.recs / "1.wav", ""}},
         R"(Twoje nagrania \(1\): 0% różnic · śr\. \d+,\d s)",
         ""},
        {"no recordings",
         "good",
         true,
         &loaded,
         {},
         "Brak nagrań do testu\\. Podyktuj najpierw kilka zdań\\.",
         ""},
        {"current model not loaded", "good", true, &empty, two,
         "Test nie wyszedł: model jeszcze się wczytuje, spróbuj za chwilę", "model not loaded"},
        // The model chosen last is still loading: the one before it, still there, is not tested.
        {"another model still in the slot", "whisper-turbo", true, &loaded, two,
         "Test nie wyszedł: model jeszcze się wczytuje, spróbuj za chwilę", "model not loaded"},
        {"current model failed to load", "damaged", true, &loaded, two,
         "Test nie wyszedł: model się nie wczytał, pliki modelu są uszkodzone, usuń go i pobierz "
         "ponownie",
         "the model check ended with status 139", garbage},
        {"model of the wrong kind", "wrong-kind", false, &loaded, two,
         "Test nie wyszedł: pliki modelu są uszkodzone, usuń go i pobierz ponownie",
         "sherpa-onnx could not create the recognizer"},
        {"damaged model file", "damaged", false, &empty, two,
         "Test nie wyszedł: pliki modelu są uszkodzone, usuń go i pobierz ponownie",
         "sherpa-onnx could not create the recognizer"},
        {"missing model", "absent", false, &loaded, two,
         "Test nie wyszedł: pliki modelu są uszkodzone, usuń go i pobierz ponownie",
         "no model folder"},
        {"unreadable recording",
         "good",
         true,
         &loaded,
         {{tree.recs / "broken.wav", "x"}},
         "Test nie wyszedł: nie odczytałem nagrania z historii, podyktuj kilka zdań i spróbuj "
         "ponownie",
         "no RIFF tag found"},
        {"recording gone",
         "good",
         true,
         &loaded,
         {{tree.recs / "gone.wav", "x"}},
         "Test nie wyszedł: nie odczytałem nagrania z historii, podyktuj kilka zdań i spróbuj "
         "ponownie",
         "No such file or directory"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One capture for each row, so words logged by an earlier row cannot satisfy this one.
        testutil::LogCapture logs("info");
        std::vector<std::pair<float, std::string>> statuses;
        qorv::SelfTestHooks hooks;
        hooks.set_status = [&](float p, const std::string& s) { statuses.emplace_back(p, s); };
        hooks.recordings = [&] { return row.recs; };
        hooks.correct = [](const std::string& s) { return s; };
        // Only the row with a failure installs this hook; in the others it stays unset and the
        // values in the job apply.
        if (row.load_failure)
            hooks.read_settings = [&] {
                return qorv::SelfTestSettings{row.current, 1, row.load_failure};
            };
        std::string note = qorv::asr_self_test(tree.job(row.id, row.current), *row.slot, hooks);
        EXPECT_TRUE(std::regex_match(note, std::regex(row.expect))) << note;
        // Stops the test before the first element is read from an empty list.
        ASSERT_FALSE(statuses.empty());
        // Loading is announced in every case, also when the test then fails or finds no
        // recordings.
        EXPECT_EQ(statuses[0], std::make_pair(0.0f, std::string("Wczytuję model…")));
        if (note.starts_with("Twoje")) {
            // One status for loading and one for each recording: two recordings give three, the
            // last being "Testuję 2/2…". Failures and the note about missing recordings are
            // excluded, as they end early.
            ASSERT_EQ(statuses.size(), row.recs.size() + 1);
            EXPECT_EQ(statuses.back().second, "Testuję " + std::to_string(row.recs.size()) + "/" +
                                                  std::to_string(row.recs.size()) + "…");
        }
        // The card names neither the engine nor anything in English; the log keeps its words.
        EXPECT_TRUE(testutil::foreign_words(note).empty()) << note;
        if (!row.logged.empty()) {
            EXPECT_TRUE(logs.any_contains("self-test " + row.id + ": ")) << row.logged;
            EXPECT_TRUE(logs.any_contains(row.logged))
                << row.logged << " not in "
                << ::testing::PrintToString(logs.matching("self-test "));
        }
    }
}

// The recogniser says "hello world" and the hook turns it into "Cześć, świecie", which equals the
// reference once case and the comma are ignored: 0%. Compared before correction, both words would
// differ, giving 100%.
TEST(SelfTest, CorrectionsApplyBeforeTheComparison) {
    SelfTestTree tree;
    ASSERT_FALSE(qorv::write_wav(tree.recs / "1.wav", speech()));
    qorv::RecognizerSlot slot;
    // `set_status` and `read_settings` are left unset on purpose of this short setup: the
    // self-test has to run without them.
    qorv::SelfTestHooks hooks;
    hooks.recordings = [&] {
        return std::vector<qorv::TestRecording>{{tree.recs / "1.wav", "cześć świecie"}};
    };
    hooks.correct = [](const std::string& s) {
        return s == "hello world" ? std::string("Cześć, świecie") : s;
    };
    std::string note = qorv::asr_self_test(tree.job("good", false), slot, hooks);
    EXPECT_TRUE(note.starts_with("Twoje nagrania (1): 0% różnic")) << note;
}

}  // namespace
