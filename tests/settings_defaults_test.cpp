// needs:
#include <gtest/gtest.h>

#include "records/settings.h"

namespace {

using qorv::Binding;

// Each test calls default_settings() for itself, so no fixture state carries over, and a
// deliberate change to a default has to be mirrored in the literals here.
TEST(DefaultSettings, SwitchesAndKeys) {
    const qorv::Settings s = qorv::default_settings();
    EXPECT_TRUE(s.dark);
    EXPECT_EQ(s.dictate_mode, 0);
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    EXPECT_EQ(s.dictate_key, (Binding{true, false, false, false, 32}));
    EXPECT_EQ(s.read_key, (Binding{true, true, false, false, 0}));
    EXPECT_FALSE(s.offline);
    EXPECT_TRUE(s.mic_ready);
    EXPECT_FALSE(s.gpu_render);
    EXPECT_TRUE(s.known_models.empty());
    EXPECT_FALSE(s.asr_tuned);
    EXPECT_FALSE(s.gpu_asr);
    EXPECT_FALSE(s.window.has_value());
    EXPECT_EQ(s.asr_model, "parakeet-v3");
    EXPECT_EQ(s.asr_threads, 4);
}

TEST(DefaultSettings, Dictionary) {
    const qorv::Settings s = qorv::default_settings();
    // The sizes use ASSERT because the front(), back() and index reads below are undefined on
    // shorter lists; a mismatch ends the test here.
    ASSERT_EQ(s.dictionary.pairs.size(), 13u);
    ASSERT_EQ(s.dictionary.words.size(), 168u);
    EXPECT_EQ(s.dictionary.words.front(), "QORV");
    EXPECT_EQ(s.dictionary.words.back(), "feedback");
    const char* fixed[] = {"QORV Agency",  "QORV Agency", "QORV Varnel",
                           "QORV Vedarev", "QORV Voice",  "QORV Dance"};
    // Order counts, and a replacement may repeat: pairs 0 and 1 both yield "QORV Agency".
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s.dictionary.pairs[i].fixed, fixed[i]);
    EXPECT_EQ(s.dictionary.pairs[0].heard, "kworw agency");
    EXPECT_EQ(s.dictionary.pairs[12].heard, "derwisa");
    EXPECT_EQ(s.dictionary.pairs[12].fixed, "Jarvisa");
    for (const auto& p : s.dictionary.pairs) EXPECT_EQ(p.uses, 0u);
}

TEST(DefaultSettings, ModesAndProviders) {
    const qorv::Settings s = qorv::default_settings();
    std::vector<std::string> modes, providers;
    for (const auto& m : s.modes) modes.push_back(m.id);
    for (const auto& p : s.providers) providers.push_back(p.id);
    // Comparing whole id lists pins count and order together, which gives the indexes below their
    // meaning: modes[2] is "mail" and providers[3] is "claude".
    EXPECT_EQ(modes, (std::vector<std::string>{"raw", "polish", "mail", "prompt"}));
    EXPECT_EQ(providers, (std::vector<std::string>{"builtin", "local", "gemini", "claude",
                                                   "openrouter", "custom"}));
    EXPECT_FALSE(s.modes[0].ai);
    EXPECT_TRUE(s.modes[0].instruction.empty());
    EXPECT_EQ(s.modes[2].binding, (Binding{true, false, true, false, 77}));
    EXPECT_NE(s.modes[2].instruction.find("Podpisz się: Anna, QORV Agency."), std::string::npos);
    EXPECT_EQ(s.providers[3].protocol(), qorv::ProviderKind::Anthropic);
    EXPECT_EQ(s.providers[2].protocol(), qorv::ProviderKind::OpenAi);
    // The streamed id names the failing provider, which the loop would otherwise hide.
    for (const auto& p : s.providers) EXPECT_TRUE(p.model.empty()) << p.id;
}

TEST(DefaultSettings, Reader) {
    const qorv::ReaderSettings r = qorv::default_settings().reader;
    EXPECT_EQ(r.voice_id, "vits-piper-pl_PL-jarvis_wg_glos-medium");
    EXPECT_EQ(r.speed, 1.0f);
    // Equality is exact, so the f suffix matters: 0.45 and 0.667 round differently as float and as
    // double.
    EXPECT_EQ(r.paragraph_pause, 0.45f);
    EXPECT_EQ(r.params.noise_scale, 0.667f);
    EXPECT_EQ(r.params.threads, 2);
    // Stops before front() and back() could touch an empty list.
    ASSERT_EQ(r.dictionary.size(), 61u);
    EXPECT_EQ(r.dictionary.front().word, "Breakdance");
    EXPECT_EQ(r.dictionary.back().say, "Maltisajt");
    EXPECT_TRUE(r.clean_markdown && r.interrupt && r.keep_loaded);
}

}  // namespace
