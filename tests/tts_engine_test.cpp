// needs: engine
#include "engine/tts.h"

#include "engine/library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_util.h"
#include "voice_fixture.h"

namespace {

namespace fs = std::filesystem;
using engine::TtsParams;
using engine::VoiceInfo;
using testutil::TempDir;

// Follows a voice from its folder on disk to the samples it speaks. The first tests need only
// strings and temporary folders: display names, path prefixes, and which folders discovery accepts
// and in what order. The FixtureVoice tests take the single voice discovered in the shared folder,
// load it with load_engine and let generate() feed collect(), which gathers the audio in a
// Collected for the checks.
TEST(VoiceName, MadeFromTheFolderName) {
    // In the first row the prefix, the "-medium" ending and the "_wg_glos" marker go, which leaves
    // "jarvis" and then "Jarvis". Upper-casing the first letter works on characters rather than
    // bytes and may lengthen the name: "ß" becomes "SS".
    struct Row {
        const char* name;
        const char* id;
        const char* expected;
    } rows[] = {
        {"catalog voice", "vits-piper-pl_PL-jarvis_wg_glos-medium", "Jarvis"},
        {"underscore kept", "vits-piper-pl_PL-mc_speech-medium", "Mc_speech"},
        {"no prefix", "gosia-low", "Gosia"},
        {"no hyphen", "zenek", "Zenek"},
        {"prefix alone leaves nothing", "vits-piper-pl_PL-", ""},
        {"polish first letter", "łukasz-x", "Łukasz"},
        {"full upper mapping", "ßtimme-high", "SStimme"},
        {"marker anywhere", "ala_wg_glos_wg_glos", "Ala"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(engine::voice_display_name(row.id), row.expected);
    }
}

// The network form needs a replacement, not just a cut: \\?\UNC\server\share must come out as
// \\server\share, with its two leading backslashes put back. Paths without the prefix pass through
// unchanged.
TEST(VerbatimPrefix, RemovedForTheEngine) {
    struct Row {
        const char* name;
        const char* in;
        const char* out;
    } rows[] = {
        {"drive path", "\\\\?\\C:\\Users\\a\\model.onnx", "C:\\Users\\a\\model.onnx"},
        {"network path", "\\\\?\\UNC\\server\\share\\m.onnx", "\\\\server\\share\\m.onnx"},
        {"plain path", "/home/a/model.onnx", "/home/a/model.onnx"},
        {"plain network path", "\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(engine::strip_verbatim_prefix(fs::path(row.in)), row.out);
    }
}

TEST(DiscoverVoices, FindsVoiceFoldersSortedByName) {
    TempDir tmp;
    const fs::path voices = tmp / "models";
    // Each file holds just "x", so discovery has to decide by names alone; a check of the model's
    // contents would reject all these folders.
    auto make = [&](const std::string& id, std::vector<std::string> files) {
        fs::create_directories(voices / id);
        for (const auto& f : files) testutil::write_file(voices / id / f, "x");
    };
    // The companion a.onnx.json sorts before z.onnx, so taking the first name that merely contains
    // ".onnx" would pick the wrong file.
    make("vits-piper-pl_PL-zosia-medium", {"tokens.txt", "a.onnx.json", "z.onnx"});
    make("vits-piper-pl_PL-ala-high", {"tokens.txt", "m.onnx"});
    make("vits-piper-pl_PL-ala-low", {"tokens.txt", "m.onnx"});
    // This folder and the next three must be left out: the extension is matched in lower case,
    // .onnx.json is no model, a file called just ".onnx" has no extension, and a model without
    // tokens.txt is not a voice.
    make("capital-ext", {"tokens.txt", "M.ONNX"});
    make("companion-only", {"tokens.txt", "m.onnx.json"});
    make("dot-name", {"tokens.txt", ".onnx"});
    make("no-tokens", {"m.onnx"});
    // A folder named tokens.txt is enough: the entry has to exist, not to be a regular file.
    fs::create_directories(voices / "tokens-folder" / "tokens.txt");
    testutil::write_file(voices / "tokens-folder" / "v.onnx", "x");
    fs::create_directories(voices / "vits-piper-pl_PL-zosia-medium" / "espeak-ng-data");
    testutil::write_file(voices / "loose-file.onnx", "x");

    auto found = engine::discover_voices(voices);
    std::vector<std::string> ids;
    for (const auto& v : found) ids.push_back(v.id);
    // Both "Ala" folders keep their listing order among themselves.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(found[0].name, "Ala");
    EXPECT_EQ(found[1].name, "Ala");
    EXPECT_EQ(found[2].name, "Tokens");
    EXPECT_EQ(found[3].name, "Zosia");
    // The two "Ala" folders tie on name, and the order of a directory listing is not fixed, so the
    // test asks only that two runs agree.
    auto listed = engine::discover_voices(voices);
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(listed[i].id, found[i].id);

    const VoiceInfo& zosia = found[3];
    EXPECT_EQ(zosia.model.filename(), "z.onnx");
    EXPECT_EQ(zosia.data_dir, zosia.dir / "espeak-ng-data");
    // Without espeak data of its own a voice points to the folder beside the voices; the path is
    // filled in even though that folder does not exist here.
    EXPECT_EQ(found[0].data_dir, voices / "espeak-ng-data");

    EXPECT_TRUE(engine::discover_voices(tmp / "missing").empty());
}

struct Collected {
    std::vector<std::size_t> chunks;
    std::vector<float> samples;
    // Negative means never stop; otherwise the number of chunks after which collect() ends the
    // synthesis.
    int stop_after = -1;
};

int32_t collect(const float* s, int32_t n, float, void* arg) {
    auto* c = static_cast<Collected*>(arg);
    c->chunks.push_back(static_cast<std::size_t>(n));
    c->samples.insert(c->samples.end(), s, s + n);
    // Returning 0 asks the engine to stop. The chunk is stored before the test, so stop_after = 1
    // still keeps the first chunk.
    return c->stop_after >= 0 && static_cast<int>(c->chunks.size()) >= c->stop_after ? 0 : 1;
}

class FixtureVoice : public ::testing::Test {
  protected:
    void SetUp() override {
        auto list = engine::discover_voices(voices);
        // A fatal failure in SetUp keeps the test body from running, so `voice` is always filled
        // in there.
        ASSERT_EQ(list.size(), 1u);
        voice = list[0];
    }
    TempDir tmp;
    const fs::path voices = testutil::shared_voices_dir();
    VoiceInfo voice;
};

TEST_F(FixtureVoice, SynthesisesAtTheVoiceRateOneChunkPerSentence) {
    auto tts = engine::load_engine(testutil::engine_lib_dir(), voice, TtsParams{});
    ASSERT_TRUE(tts) << tts.error().chain();
    EXPECT_EQ(tts->sample_rate(), 22050u);
    EXPECT_EQ(tts->voice().id, testutil::kFixtureVoiceId);

    Collected one;
    auto n = tts->generate("Hello world.", 1.0f, &collect, &one);
    ASSERT_TRUE(n);
    ASSERT_EQ(one.chunks.size(), 1u);
    EXPECT_EQ(*n, one.samples.size());
    EXPECT_GT(*n, 0u);
    EXPECT_EQ(*n % 256, 0u);
    float peak = 0;
    for (float v : one.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 0.5f + 1e-6f);

    Collected three;
    auto total =
        tts->generate("One sentence. Another one here. And a third.", 1.0f, &collect, &three);
    ASSERT_TRUE(total);
    EXPECT_EQ(three.chunks.size(), 3u);
    EXPECT_EQ(three.samples.size(), *total);

    Collected fast;
    ASSERT_TRUE(tts->generate("Hello world.", 2.0f, &collect, &fast));
    EXPECT_EQ(fast.samples.size() * 2, one.samples.size());

    Collected stopped;
    stopped.stop_after = 1;
    auto cut =
        tts->generate("One sentence. Another one here. And a third.", 1.0f, &collect, &stopped);
    ASSERT_TRUE(cut);
    EXPECT_EQ(stopped.chunks.size(), 1u);
    // The count returned after a stop includes the chunk on which collect() said stop.
    EXPECT_EQ(*cut, stopped.chunks[0]);

    // A NUL byte is read as a space.
    Collected with_nul, with_space;
    // The explicit length 12 carries the NUL into the string; built from the bare literal it would
    // end after "Hello".
    ASSERT_TRUE(tts->generate(std::string("Hello\0world.", 12), 1.0f, &collect, &with_nul));
    ASSERT_TRUE(tts->generate("Hello world.", 1.0f, &collect, &with_space));
    EXPECT_EQ(with_nul.samples.size(), with_space.samples.size());
}

TEST_F(FixtureVoice, LoadFailuresAreWordedForTheLog) {
    TempDir empty;
    auto no_lib = engine::load_engine(empty.path(), voice, TtsParams{});
    ASSERT_FALSE(no_lib);
    // rfind with position 0 tests for a prefix, so the text after the colon, which gives the
    // cause, is left open.
    EXPECT_EQ(
        no_lib.error().message().rfind(std::string("Nie mogę załadować ") + engine::kSherpaFile +
                                           " z " + empty.path().string() + ": ",
                                       0),
        0u)
        << no_lib.error().message();

    // A voice without espeak data anywhere: the engine refuses, the hint comes first.
    VoiceInfo broken = voice;
    // Only the data folder changes; the model and tokens stay good, so the refusal can come from
    // nothing else.
    broken.data_dir = tmp / "nowhere" / "espeak-ng-data";
    auto refused = engine::load_engine(testutil::engine_lib_dir(), broken, TtsParams{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(),
              "sprawdź czy folder modelu ma .onnx, tokens.txt i espeak-ng-data: "
              "sherpa-onnx nie utworzył TTS dla " +
                  voice.model.string());
}

}  // namespace
