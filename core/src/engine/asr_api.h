/*
 * Describes, as plain C structs, the memory shared with the recognition library: a recogniser
 * config going in and a result coming out. The recogniser config contains the model config, which
 * in turn contains one struct for each model family plus settings common to them. Field order is
 * therefore part of the interface, and growing an inner struct moves whatever follows it in the
 * outer ones. The checks after the declarations run at compile time and add nothing to the
 * program; change a struct and its checks together, and only to match the library.
 */
#pragma once
// Our declarations of the engine's offline recogniser config and result (sherpa-onnx 1.13.8,
// x86-64). Every nested config is embedded by value; the static_asserts pin the layout the
// library reads, so a wrong field is a build error instead of a silent misconfiguration.
#include <cstddef>
#include <cstdint>

#include "engine/sherpa_api.h"

extern "C" {

// Two 4-byte integers with no padding. The 8-byte size lets model_config follow directly at offset
// 8 in the recogniser config.
struct SherpaOnnxFeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

// The path fields here and below are bare pointers that own nothing; whoever fills them must keep
// the strings alive while the library reads them.
struct SherpaOnnxOfflineTransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

// The engine has nine config types of this one shape (a single model path).
struct SherpaOnnxOfflineParaformerModelConfig {
    // With one pointer each, these types are interchangeable in memory. What tells them apart for
    // the library is their position inside SherpaOnnxOfflineModelConfig.
    const char* model;
};
struct SherpaOnnxOfflineNemoEncDecCtcModelConfig {
    const char* model;
};
struct SherpaOnnxOfflineTdnnModelConfig {
    const char* model;
};
struct SherpaOnnxOfflineDolphinModelConfig {
    const char* model;
};
struct SherpaOnnxOfflineZipformerCtcModelConfig {
    const char* model;
};
struct SherpaOnnxOfflineWenetCtcModelConfig {
    const char* model;
};
struct SherpaOnnxOfflineOmnilingualAsrCtcModelConfig {
    const char* model;
};
struct SherpaOnnxOfflineMedAsrCtcModelConfig {
    const char* model;
};
struct SherpaOnnxOfflineFireRedAsrCtcModelConfig {
    const char* model;
};

// Four pointers take 32 bytes and three integers 12, which makes 44; alignment to 8 pads the
// struct to 48.
struct SherpaOnnxOfflineWhisperModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    const char* task;
    int32_t tail_paddings;
    int32_t enable_token_timestamps;
    int32_t enable_segment_timestamps;
};

// The data ends at byte 20, and 4 bytes of tail padding bring the size to 24.
struct SherpaOnnxOfflineSenseVoiceModelConfig {
    const char* model;
    const char* language;
    int32_t use_itn;
};

// Five pointers fill 40 bytes exactly, so there is no padding and any added field changes the
// size.
struct SherpaOnnxOfflineMoonshineModelConfig {
    const char* preprocessor;
    const char* encoder;
    const char* uncached_decoder;
    const char* cached_decoder;
    const char* merged_decoder;
};

// Takes two paths, unlike the CTC type of similar name, which takes one. The model config holds
// both, at offsets 216 and 400, so they must not be mixed up.
struct SherpaOnnxOfflineFireRedAsrModelConfig {
    const char* encoder;
    const char* decoder;
};

// Four pointers and one integer end at byte 36, padded to 40.
struct SherpaOnnxOfflineCanaryModelConfig {
    const char* encoder;
    const char* decoder;
    const char* src_lang;
    const char* tgt_lang;
    int32_t use_pnc;
};

// Pointers and 4-byte values alternate here. The four numbers from max_new_tokens to seed fill 48
// to 64 without a gap, while itn at 72 stands alone and needs 4 bytes of padding before hotwords
// at 80.
struct SherpaOnnxOfflineFunASRNanoModelConfig {
    const char* encoder_adaptor;
    const char* llm;
    const char* embedding;
    const char* tokenizer;
    const char* system_prompt;
    const char* user_prompt;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* language;
    int32_t itn;
    const char* hotwords;
};

// Five 4-byte values follow the four pointers and end at byte 52, so 4 bytes of padding come
// before hotwords at 56.
struct SherpaOnnxOfflineQwen3ASRModelConfig {
    const char* conv_frontend;
    const char* encoder;
    const char* decoder;
    const char* tokenizer;
    int32_t max_total_len;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* hotwords;
};

// The two integers share one 8-byte slot after the three pointers, giving 32 bytes with no
// padding.
struct SherpaOnnxOfflineCohereTranscribeModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    int32_t use_punct;
    int32_t use_itn;
};

// The common settings, tokens to telespeech_ctc, sit in the middle, between tdnn and sense_voice.
// Keep them there: grouping them at the top or bottom would shift the model structs away from
// where the library reads them.
struct SherpaOnnxOfflineModelConfig {
    SherpaOnnxOfflineTransducerModelConfig transducer;
    SherpaOnnxOfflineParaformerModelConfig paraformer;
    SherpaOnnxOfflineNemoEncDecCtcModelConfig nemo_ctc;
    SherpaOnnxOfflineWhisperModelConfig whisper;
    SherpaOnnxOfflineTdnnModelConfig tdnn;
    const char* tokens;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* telespeech_ctc;
    SherpaOnnxOfflineSenseVoiceModelConfig sense_voice;
    SherpaOnnxOfflineMoonshineModelConfig moonshine;
    SherpaOnnxOfflineFireRedAsrModelConfig fire_red_asr;
    SherpaOnnxOfflineDolphinModelConfig dolphin;
    SherpaOnnxOfflineZipformerCtcModelConfig zipformer_ctc;
    SherpaOnnxOfflineCanaryModelConfig canary;
    SherpaOnnxOfflineWenetCtcModelConfig wenet_ctc;
    SherpaOnnxOfflineOmnilingualAsrCtcModelConfig omnilingual;
    SherpaOnnxOfflineMedAsrCtcModelConfig medasr;
    SherpaOnnxOfflineFunASRNanoModelConfig funasr_nano;
    SherpaOnnxOfflineFireRedAsrCtcModelConfig fire_red_asr_ctc;
    SherpaOnnxOfflineQwen3ASRModelConfig qwen3_asr;
    SherpaOnnxOfflineCohereTranscribeModelConfig cohere_transcribe;
};

// A pointer and a float make 12 bytes, padded to 16.
struct SherpaOnnxOfflineLMConfig {
    const char* model;
    float scale;
};

struct SherpaOnnxHomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};

// Three 4-byte fields, max_active_paths, hotwords_score and blank_penalty, each stand before an
// 8-byte aligned member and so are each followed by 4 bytes of padding. Moving two of them
// together would save space but break the layout.
struct SherpaOnnxOfflineRecognizerConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOfflineModelConfig model_config;
    SherpaOnnxOfflineLMConfig lm_config;
    const char* decoding_method;
    int32_t max_active_paths;
    const char* hotwords_file;
    float hotwords_score;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    SherpaOnnxHomophoneReplacerConfig hr;
};

// Read in place from the library's memory, so a misplaced field here would turn other bytes into a
// pointer or a count. Both counts are followed by 4 bytes of padding, the second one at the end of
// the struct.
struct SherpaOnnxOfflineRecognizerResult {
    const char* text;
    float* timestamps;
    int32_t count;
    const char* tokens;
    const char* const* tokens_arr;
    const char* json;
    const char* lang;
    const char* emotion;
    const char* event;
    float* durations;
    float* ys_log_probs;
    const float* segment_timestamps;
    const float* segment_durations;
    const char* segment_texts;
    const char* const* segment_texts_arr;
    int32_t segment_count;
};

}  // extern "C"

// The type's name serves as the assertion message, so a failed build names the struct whose size
// is off.
#define QORV_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type)
// The adjacent string literals join into a message such as "SherpaOnnxFeatureConfig.feature_dim".
// Only the position is compared, not the type: an int32_t declared in place of a float would still
// pass.
#define QORV_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

QORV_LAYOUT(SherpaOnnxFeatureConfig, 8);
QORV_AT(SherpaOnnxFeatureConfig, sample_rate, 0);
QORV_AT(SherpaOnnxFeatureConfig, feature_dim, 4);

// The first check that depends on pointer size. With 4-byte pointers the struct would be 12 bytes,
// so a 32-bit build stops here.
QORV_LAYOUT(SherpaOnnxOfflineTransducerModelConfig, 24);
QORV_AT(SherpaOnnxOfflineTransducerModelConfig, encoder, 0);
QORV_AT(SherpaOnnxOfflineTransducerModelConfig, decoder, 8);
QORV_AT(SherpaOnnxOfflineTransducerModelConfig, joiner, 16);

// Size alone is enough for these nine, since a single member of a standard-layout struct is at
// offset 0.
QORV_LAYOUT(SherpaOnnxOfflineParaformerModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineNemoEncDecCtcModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineTdnnModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineDolphinModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineZipformerCtcModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineWenetCtcModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineOmnilingualAsrCtcModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineMedAsrCtcModelConfig, 8);
QORV_LAYOUT(SherpaOnnxOfflineFireRedAsrCtcModelConfig, 8);

QORV_LAYOUT(SherpaOnnxOfflineWhisperModelConfig, 48);
QORV_AT(SherpaOnnxOfflineWhisperModelConfig, encoder, 0);
QORV_AT(SherpaOnnxOfflineWhisperModelConfig, decoder, 8);
QORV_AT(SherpaOnnxOfflineWhisperModelConfig, language, 16);
QORV_AT(SherpaOnnxOfflineWhisperModelConfig, task, 24);
QORV_AT(SherpaOnnxOfflineWhisperModelConfig, tail_paddings, 32);
QORV_AT(SherpaOnnxOfflineWhisperModelConfig, enable_token_timestamps, 36);
// Ends at byte 44. The size check alone would not notice a fourth integer added here, because it
// would fit into the tail padding.
QORV_AT(SherpaOnnxOfflineWhisperModelConfig, enable_segment_timestamps, 40);

QORV_LAYOUT(SherpaOnnxOfflineSenseVoiceModelConfig, 24);
QORV_AT(SherpaOnnxOfflineSenseVoiceModelConfig, model, 0);
QORV_AT(SherpaOnnxOfflineSenseVoiceModelConfig, language, 8);
QORV_AT(SherpaOnnxOfflineSenseVoiceModelConfig, use_itn, 16);

QORV_LAYOUT(SherpaOnnxOfflineMoonshineModelConfig, 40);
QORV_AT(SherpaOnnxOfflineMoonshineModelConfig, preprocessor, 0);
QORV_AT(SherpaOnnxOfflineMoonshineModelConfig, encoder, 8);
QORV_AT(SherpaOnnxOfflineMoonshineModelConfig, uncached_decoder, 16);
QORV_AT(SherpaOnnxOfflineMoonshineModelConfig, cached_decoder, 24);
QORV_AT(SherpaOnnxOfflineMoonshineModelConfig, merged_decoder, 32);

QORV_LAYOUT(SherpaOnnxOfflineFireRedAsrModelConfig, 16);
QORV_AT(SherpaOnnxOfflineFireRedAsrModelConfig, encoder, 0);
QORV_AT(SherpaOnnxOfflineFireRedAsrModelConfig, decoder, 8);

QORV_LAYOUT(SherpaOnnxOfflineCanaryModelConfig, 40);
QORV_AT(SherpaOnnxOfflineCanaryModelConfig, encoder, 0);
QORV_AT(SherpaOnnxOfflineCanaryModelConfig, decoder, 8);
QORV_AT(SherpaOnnxOfflineCanaryModelConfig, src_lang, 16);
QORV_AT(SherpaOnnxOfflineCanaryModelConfig, tgt_lang, 24);
QORV_AT(SherpaOnnxOfflineCanaryModelConfig, use_pnc, 32);

// The offsets matter beside the size: swapping two neighbours of equal width, such as temperature
// and top_p, leaves 88 unchanged and is caught only by the field checks.
QORV_LAYOUT(SherpaOnnxOfflineFunASRNanoModelConfig, 88);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, encoder_adaptor, 0);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, llm, 8);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, embedding, 16);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, tokenizer, 24);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, system_prompt, 32);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, user_prompt, 40);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, max_new_tokens, 48);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, temperature, 52);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, top_p, 56);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, seed, 60);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, language, 64);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, itn, 72);
QORV_AT(SherpaOnnxOfflineFunASRNanoModelConfig, hotwords, 80);

QORV_LAYOUT(SherpaOnnxOfflineQwen3ASRModelConfig, 64);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, conv_frontend, 0);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, encoder, 8);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, decoder, 16);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, tokenizer, 24);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, max_total_len, 32);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, max_new_tokens, 36);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, temperature, 40);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, top_p, 44);
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, seed, 48);
// At 56, not 52, because a pointer must start on a multiple of 8.
QORV_AT(SherpaOnnxOfflineQwen3ASRModelConfig, hotwords, 56);

QORV_LAYOUT(SherpaOnnxOfflineCohereTranscribeModelConfig, 32);
QORV_AT(SherpaOnnxOfflineCohereTranscribeModelConfig, encoder, 0);
QORV_AT(SherpaOnnxOfflineCohereTranscribeModelConfig, decoder, 8);
QORV_AT(SherpaOnnxOfflineCohereTranscribeModelConfig, language, 16);
QORV_AT(SherpaOnnxOfflineCohereTranscribeModelConfig, use_punct, 24);
QORV_AT(SherpaOnnxOfflineCohereTranscribeModelConfig, use_itn, 28);

// Each offset is the previous one plus the size of the member before it. For example, whisper
// starts at 40 and takes 48 bytes, so tdnn is at 88. The last member starts at 472 and takes 32,
// which gives 504.
QORV_LAYOUT(SherpaOnnxOfflineModelConfig, 504);
QORV_AT(SherpaOnnxOfflineModelConfig, transducer, 0);
QORV_AT(SherpaOnnxOfflineModelConfig, paraformer, 24);
QORV_AT(SherpaOnnxOfflineModelConfig, nemo_ctc, 32);
QORV_AT(SherpaOnnxOfflineModelConfig, whisper, 40);
QORV_AT(SherpaOnnxOfflineModelConfig, tdnn, 88);
QORV_AT(SherpaOnnxOfflineModelConfig, tokens, 96);
QORV_AT(SherpaOnnxOfflineModelConfig, num_threads, 104);
QORV_AT(SherpaOnnxOfflineModelConfig, debug, 108);
QORV_AT(SherpaOnnxOfflineModelConfig, provider, 112);
QORV_AT(SherpaOnnxOfflineModelConfig, model_type, 120);
QORV_AT(SherpaOnnxOfflineModelConfig, modeling_unit, 128);
QORV_AT(SherpaOnnxOfflineModelConfig, bpe_vocab, 136);
QORV_AT(SherpaOnnxOfflineModelConfig, telespeech_ctc, 144);
QORV_AT(SherpaOnnxOfflineModelConfig, sense_voice, 152);
QORV_AT(SherpaOnnxOfflineModelConfig, moonshine, 176);
QORV_AT(SherpaOnnxOfflineModelConfig, fire_red_asr, 216);
QORV_AT(SherpaOnnxOfflineModelConfig, dolphin, 232);
QORV_AT(SherpaOnnxOfflineModelConfig, zipformer_ctc, 240);
QORV_AT(SherpaOnnxOfflineModelConfig, canary, 248);
QORV_AT(SherpaOnnxOfflineModelConfig, wenet_ctc, 288);
QORV_AT(SherpaOnnxOfflineModelConfig, omnilingual, 296);
QORV_AT(SherpaOnnxOfflineModelConfig, medasr, 304);
QORV_AT(SherpaOnnxOfflineModelConfig, funasr_nano, 312);
// funasr_nano starts at 312 and takes 88 bytes, which gives 400. A change in that struct would
// move this member and the two after it.
QORV_AT(SherpaOnnxOfflineModelConfig, fire_red_asr_ctc, 400);
QORV_AT(SherpaOnnxOfflineModelConfig, qwen3_asr, 408);
QORV_AT(SherpaOnnxOfflineModelConfig, cohere_transcribe, 472);

QORV_LAYOUT(SherpaOnnxOfflineLMConfig, 16);
QORV_AT(SherpaOnnxOfflineLMConfig, model, 0);
QORV_AT(SherpaOnnxOfflineLMConfig, scale, 8);

QORV_LAYOUT(SherpaOnnxHomophoneReplacerConfig, 24);
QORV_AT(SherpaOnnxHomophoneReplacerConfig, dict_dir, 0);
QORV_AT(SherpaOnnxHomophoneReplacerConfig, lexicon, 8);
QORV_AT(SherpaOnnxHomophoneReplacerConfig, rule_fsts, 16);

// Adds up from the parts: 8 for the features and 504 for the model put lm_config at 512, its 16
// bytes put decoding_method at 528, and hr at 584 plus 24 ends at 608.
QORV_LAYOUT(SherpaOnnxOfflineRecognizerConfig, 608);
// The strictest member decides the alignment, here the 8-byte pointers.
static_assert(alignof(SherpaOnnxOfflineRecognizerConfig) == 8);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, feat_config, 0);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, model_config, 8);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, lm_config, 512);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, decoding_method, 528);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, max_active_paths, 536);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, hotwords_file, 544);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, hotwords_score, 552);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, rule_fsts, 560);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, rule_fars, 568);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, blank_penalty, 576);
QORV_AT(SherpaOnnxOfflineRecognizerConfig, hr, 584);

QORV_LAYOUT(SherpaOnnxOfflineRecognizerResult, 128);
QORV_AT(SherpaOnnxOfflineRecognizerResult, text, 0);
QORV_AT(SherpaOnnxOfflineRecognizerResult, timestamps, 8);
QORV_AT(SherpaOnnxOfflineRecognizerResult, count, 16);
// count ends at byte 20, so the next pointer moves up to 24.
QORV_AT(SherpaOnnxOfflineRecognizerResult, tokens, 24);
QORV_AT(SherpaOnnxOfflineRecognizerResult, tokens_arr, 32);
QORV_AT(SherpaOnnxOfflineRecognizerResult, json, 40);
QORV_AT(SherpaOnnxOfflineRecognizerResult, lang, 48);
QORV_AT(SherpaOnnxOfflineRecognizerResult, emotion, 56);
QORV_AT(SherpaOnnxOfflineRecognizerResult, event, 64);
QORV_AT(SherpaOnnxOfflineRecognizerResult, durations, 72);
QORV_AT(SherpaOnnxOfflineRecognizerResult, ys_log_probs, 80);
QORV_AT(SherpaOnnxOfflineRecognizerResult, segment_timestamps, 88);
QORV_AT(SherpaOnnxOfflineRecognizerResult, segment_durations, 96);
QORV_AT(SherpaOnnxOfflineRecognizerResult, segment_texts, 104);
QORV_AT(SherpaOnnxOfflineRecognizerResult, segment_texts_arr, 112);
// The last field ends at 124, and tail padding rounds the struct up to 128.
QORV_AT(SherpaOnnxOfflineRecognizerResult, segment_count, 120);

#undef QORV_AT
#undef QORV_LAYOUT
