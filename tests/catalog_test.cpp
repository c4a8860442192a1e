// needs:
#include "catalog/catalog.h"

#include <gtest/gtest.h>

namespace {

// Ids are compared by position and the kind follows from the index: 0 to 2 are llm, 3 to 7 asr, 8
// to 15 voice. Adding or moving an item means updating the id list, the count, the bounds 3 and 8,
// and the fixed indexes 0, 3 and 8 read after the loop.
TEST(BuiltinCatalog, SixteenItemsInOrder) {
    auto items = qorv::builtin_catalog();
    // This has to be an ASSERT: the loop runs to items.size() while ids holds 16 entries, so a
    // longer catalog would read past the array.
    ASSERT_EQ(items.size(), 16u);
    const char* ids[] = {"bielik-1.5b-v3",
                         "gemma-4-e2b",
                         "bielik-4.5b-v3",
                         "parakeet-v3",
                         "whisper-turbo",
                         "whisper-large-v3",
                         "omnilingual-300m",
                         "omnilingual-1b",
                         "vits-piper-pl_PL-bass-high",
                         "vits-piper-pl_PL-darkman-medium",
                         "vits-piper-pl_PL-mc_speech-medium",
                         "vits-piper-pl_PL-gosia-medium",
                         "vits-piper-pl_PL-jarvis_wg_glos-medium",
                         "vits-piper-pl_PL-justyna_wg_glos-medium",
                         "vits-piper-pl_PL-meski_wg_glos-medium",
                         "vits-piper-pl_PL-zenski_wg_glos-medium"};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(items[i].id, ids[i]);
        EXPECT_FALSE(items[i].is_new);
        EXPECT_EQ(items[i].kind, i < 3 ? "llm" : i < 8 ? "asr" : "voice");
        // A voice item's sample is left unchecked in this loop; the rule for voices has its own
        // test below.
        if (items[i].kind != "voice") EXPECT_EQ(items[i].sample, "");
    }
    const auto& bielik = items[0];
    // The expected address starts from net_roots(), so the check holds whichever roots are in
    // force and pins only the path below them.
    EXPECT_EQ(bielik.url, qorv::net_roots().model_hub_root +
                              "speakleash/Bielik-1.5B-v3.0-Instruct-GGUF/resolve/main/"
                              "Bielik-1.5B-v3.0-Instruct.Q8_0.gguf");
    EXPECT_EQ(bielik.size_mb, 1740u);
    const auto& parakeet = items[3];
    EXPECT_EQ(parakeet.url, qorv::net_roots().asr_release_folder +
                                "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8.tar.bz2");
    EXPECT_EQ(parakeet.author, "NVIDIA");
    const auto& bass = items[8];
    EXPECT_EQ(bass.author, "Piper");
    EXPECT_EQ(bass.speed, 90u);
    EXPECT_EQ(bass.url,
              qorv::net_roots().tts_release_folder + "vits-piper-pl_PL-bass-high.tar.bz2");
}

TEST(BuiltinCatalog, VoiceSampleRule) {
    struct Row {
        const char* id;
        const char* ends_with;  // empty: no sample
    } rows[] = {
        {"vits-piper-pl_PL-gosia-medium",
         "/piper-voices/resolve/main/pl/pl_PL/gosia/medium/samples/speaker_0.mp3"},
        {"vits-piper-pl_PL-darkman-medium", "pl/pl_PL/darkman/medium/samples/speaker_0.mp3"},
        {"vits-piper-pl_PL-mc_speech-medium", "pl/pl_PL/mc_speech/medium/samples/speaker_0.mp3"},
        {"vits-piper-pl_PL-jarvis_wg_glos-medium",
         "/polish_piper_models/resolve/main/pl_PL-jarvis_wg_glos-medium1.wav"},
        {"vits-piper-pl_PL-nodash", ""},
        {"vits-piper-en_US-amy-low", ""},
        {"parakeet-v3", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        std::string s = qorv::builtin_voice_sample(r.id);
        std::string end = r.ends_with;
        // The empty case needs its own branch, because every string ends with an empty one and the
        // suffix check would accept any sample.
        if (end.empty()) {
            EXPECT_EQ(s, "");
        } else {
            // Stops the test before the subtraction below: sizes are unsigned, so a shorter s
            // would wrap around and substr would throw.
            ASSERT_GE(s.size(), end.size());
            EXPECT_EQ(s.substr(s.size() - end.size()), end);
            // rfind from position 0 can match only at the start, so a result of 0 means "begins
            // with" and anything else is npos.
            EXPECT_EQ(s.rfind(qorv::net_roots().model_hub_root, 0), 0u);
        }
    }
}

TEST(NetRoots, OneOverrideMovesEveryAddress) {
    auto r = qorv::make_net_roots("http://127.0.0.1:9");
    // The prefix ends in a slash, so an override glued to further digits, such as port 90, would
    // not pass. A new root address must be added to this list to be covered.
    for (const std::string* s : {&r.catalog_feed_address, &r.model_hub_root, &r.asr_release_folder,
                                 &r.tts_release_folder, &r.llama_releases_root, &r.releases_root})
        EXPECT_EQ(s->rfind("http://127.0.0.1:9/", 0), 0u) << *s;
    EXPECT_TRUE(r.catalog_feed_address.ends_with("/main/catalog.json"));
    EXPECT_TRUE(
        r.asr_release_folder.ends_with("/k2-fsa/sherpa-onnx/releases/download/asr-models/"));
    EXPECT_TRUE(r.llama_releases_root.ends_with("/ggml-org/llama.cpp/releases"));
    auto real = qorv::make_net_roots("");
    // Only the scheme is pinned, so the host can change without touching this test.
    EXPECT_EQ(real.model_hub_root.rfind("https://", 0), 0u);
}

}  // namespace
