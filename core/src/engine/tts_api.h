/*
 * Mirrors the config tree the library reads when it creates a voice, and the record it returns
 * after a synthesis. The outer config embeds the model config, which in turn embeds one struct for
 * each model family, so all of them must be declared in full even though load_engine in tts.cpp
 * fills only the vits part. Strings are borrowed pointers, and whoever fills a config must keep
 * them alive while the library may read them. The asserts at the end check sizes and offsets at
 * compile time, so any edit to a struct has to agree with them.
 */
#pragma once
// Our declarations of the engine's offline text-to-speech config and generated audio
// (sherpa-onnx 1.13.8, x86-64). Nested configs are embedded by value; the static_asserts pin
// the layout the library reads.
#include <cstddef>
#include <cstdint>

#include "engine/sherpa_api.h"

extern "C" {

// Four pointers take 32 bytes and three floats end at 44; dict_dir needs an offset divisible by 8,
// so four bytes of padding put it at 48 and the size is 56.
struct SherpaOnnxOfflineTtsVitsModelConfig {
    const char* model;
    const char* lexicon;
    const char* tokens;
    const char* data_dir;
    float noise_scale;
    float noise_scale_w;
    // load_engine sets this to 1.0, because generate passes the speed with each text.
    float length_scale;
    const char* dict_dir;
};

// Same size as the vits struct but without padding: five pointers take 40 bytes and the two floats
// exactly fill 40 to 47.
struct SherpaOnnxOfflineTtsMatchaModelConfig {
    const char* acoustic_model;
    const char* vocoder;
    const char* lexicon;
    const char* tokens;
    const char* data_dir;
    float noise_scale;
    float length_scale;
    const char* dict_dir;
};

// The single float at 32 is followed by four bytes of padding, so dict_dir starts at 40 and the
// three last pointers end at 64.
struct SherpaOnnxOfflineTtsKokoroModelConfig {
    const char* model;
    const char* voices;
    const char* tokens;
    const char* data_dir;
    float length_scale;
    const char* dict_dir;
    const char* lexicon;
    const char* lang;
};

// The fields end at 36, and the size rounds up to 40 so that the next struct in the model config
// starts aligned.
struct SherpaOnnxOfflineTtsKittenModelConfig {
    const char* model;
    const char* voices;
    const char* tokens;
    const char* data_dir;
    float length_scale;
};

// Six pointers and four floats make 48 + 16 = 64, with no padding.
struct SherpaOnnxOfflineTtsZipvoiceModelConfig {
    const char* tokens;
    const char* encoder;
    const char* decoder;
    const char* vocoder;
    const char* data_dir;
    const char* lexicon;
    float feat_scale;
    float t_shift;
    float target_rms;
    float guidance_scale;
};

// Seven pointers take 56 bytes; the integer ends at 60 and the size rounds up to 64.
struct SherpaOnnxOfflineTtsPocketModelConfig {
    const char* lm_flow;
    const char* lm_main;
    const char* encoder;
    const char* decoder;
    const char* text_conditioner;
    const char* vocab_json;
    const char* token_scores_json;
    int32_t voice_embedding_cache_capacity;
};

// Seven pointers and nothing else: 7 * 8 = 56.
struct SherpaOnnxOfflineTtsSupertonicModelConfig {
    const char* duration_predictor;
    const char* text_encoder;
    const char* vector_estimator;
    const char* vocoder;
    const char* tts_json;
    const char* unicode_indexer;
    const char* voice_style;
};

// The order of the members is part of the layout. The families start at 0, 72, 128, 192, 232, 296
// and 360, each where the one before ends, except matcha, which follows the 16 bytes of
// num_threads, debug and provider after vits.
struct SherpaOnnxOfflineTtsModelConfig {
    SherpaOnnxOfflineTtsVitsModelConfig vits;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
    SherpaOnnxOfflineTtsMatchaModelConfig matcha;
    SherpaOnnxOfflineTtsKokoroModelConfig kokoro;
    SherpaOnnxOfflineTtsKittenModelConfig kitten;
    SherpaOnnxOfflineTtsZipvoiceModelConfig zipvoice;
    SherpaOnnxOfflineTtsPocketModelConfig pocket;
    SherpaOnnxOfflineTtsSupertonicModelConfig supertonic;
};

// model takes 416 bytes, so rule_fsts starts there. max_num_sentences ends at 428 and is padded to
// 432 for rule_fars; silence_scale ends at 444 and the size rounds up to 448.
struct SherpaOnnxOfflineTtsConfig {
    SherpaOnnxOfflineTtsModelConfig model;
    const char* rule_fsts;
    int32_t max_num_sentences;
    const char* rule_fars;
    float silence_scale;
};

// The library allocates this record and its samples. generate reads only n before releasing it,
// since the samples have already gone to the callback.
struct SherpaOnnxGeneratedAudio {
    const float* samples;
    int32_t n;
    int32_t sample_rate;
};

}  // extern "C"

// The stringised type name becomes the assert's message, so a failed build says which struct is
// off.
#define QORV_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type)
// Size alone would miss two fields of equal width changing places, such as noise_scale and
// noise_scale_w; their offsets, 32 and 36, reveal it.
#define QORV_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

QORV_LAYOUT(SherpaOnnxOfflineTtsVitsModelConfig, 56);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, model, 0);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, lexicon, 8);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, tokens, 16);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, data_dir, 24);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, noise_scale, 32);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, noise_scale_w, 36);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, length_scale, 40);
QORV_AT(SherpaOnnxOfflineTtsVitsModelConfig, dict_dir, 48);

QORV_LAYOUT(SherpaOnnxOfflineTtsMatchaModelConfig, 56);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, acoustic_model, 0);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, vocoder, 8);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, lexicon, 16);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, tokens, 24);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, data_dir, 32);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, noise_scale, 40);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, length_scale, 44);
QORV_AT(SherpaOnnxOfflineTtsMatchaModelConfig, dict_dir, 48);

QORV_LAYOUT(SherpaOnnxOfflineTtsKokoroModelConfig, 64);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, model, 0);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, voices, 8);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, tokens, 16);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, data_dir, 24);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, length_scale, 32);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, dict_dir, 40);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, lexicon, 48);
QORV_AT(SherpaOnnxOfflineTtsKokoroModelConfig, lang, 56);

QORV_LAYOUT(SherpaOnnxOfflineTtsKittenModelConfig, 40);
QORV_AT(SherpaOnnxOfflineTtsKittenModelConfig, model, 0);
QORV_AT(SherpaOnnxOfflineTtsKittenModelConfig, voices, 8);
QORV_AT(SherpaOnnxOfflineTtsKittenModelConfig, tokens, 16);
QORV_AT(SherpaOnnxOfflineTtsKittenModelConfig, data_dir, 24);
QORV_AT(SherpaOnnxOfflineTtsKittenModelConfig, length_scale, 32);

QORV_LAYOUT(SherpaOnnxOfflineTtsZipvoiceModelConfig, 64);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, tokens, 0);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, encoder, 8);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, decoder, 16);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, vocoder, 24);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, data_dir, 32);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, lexicon, 40);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, feat_scale, 48);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, t_shift, 52);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, target_rms, 56);
QORV_AT(SherpaOnnxOfflineTtsZipvoiceModelConfig, guidance_scale, 60);

QORV_LAYOUT(SherpaOnnxOfflineTtsPocketModelConfig, 64);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, lm_flow, 0);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, lm_main, 8);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, encoder, 16);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, decoder, 24);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, text_conditioner, 32);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, vocab_json, 40);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, token_scores_json, 48);
QORV_AT(SherpaOnnxOfflineTtsPocketModelConfig, voice_embedding_cache_capacity, 56);

QORV_LAYOUT(SherpaOnnxOfflineTtsSupertonicModelConfig, 56);
QORV_AT(SherpaOnnxOfflineTtsSupertonicModelConfig, duration_predictor, 0);
QORV_AT(SherpaOnnxOfflineTtsSupertonicModelConfig, text_encoder, 8);
QORV_AT(SherpaOnnxOfflineTtsSupertonicModelConfig, vector_estimator, 16);
QORV_AT(SherpaOnnxOfflineTtsSupertonicModelConfig, vocoder, 24);
QORV_AT(SherpaOnnxOfflineTtsSupertonicModelConfig, tts_json, 32);
QORV_AT(SherpaOnnxOfflineTtsSupertonicModelConfig, unicode_indexer, 40);
QORV_AT(SherpaOnnxOfflineTtsSupertonicModelConfig, voice_style, 48);

// 56 + 16 + 56 + 64 + 40 + 64 + 64 + 56 = 416. If kitten grew by 8 bytes, zipvoice would move from
// 232 to 240 and the library would read wrong fields from there on.
QORV_LAYOUT(SherpaOnnxOfflineTtsModelConfig, 416);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, vits, 0);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, num_threads, 56);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, debug, 60);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, provider, 64);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, matcha, 72);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, kokoro, 128);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, kitten, 192);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, zipvoice, 232);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, pocket, 296);
QORV_AT(SherpaOnnxOfflineTtsModelConfig, supertonic, 360);

QORV_LAYOUT(SherpaOnnxOfflineTtsConfig, 448);
QORV_AT(SherpaOnnxOfflineTtsConfig, model, 0);
QORV_AT(SherpaOnnxOfflineTtsConfig, rule_fsts, 416);
QORV_AT(SherpaOnnxOfflineTtsConfig, max_num_sentences, 424);
QORV_AT(SherpaOnnxOfflineTtsConfig, rule_fars, 432);
QORV_AT(SherpaOnnxOfflineTtsConfig, silence_scale, 440);
// An alignment of 8 comes from the 64-bit pointers; a target with 4-byte pointers would fail here
// and at the sizes above.
static_assert(alignof(SherpaOnnxOfflineTtsConfig) == 8);

QORV_LAYOUT(SherpaOnnxGeneratedAudio, 16);
QORV_AT(SherpaOnnxGeneratedAudio, samples, 0);
// n and sample_rate are adjacent integers of the same type, so only these offsets catch a swap
// that would turn the rate into the sample count.
QORV_AT(SherpaOnnxGeneratedAudio, n, 8);
QORV_AT(SherpaOnnxGeneratedAudio, sample_rate, 12);

#undef QORV_AT
#undef QORV_LAYOUT
