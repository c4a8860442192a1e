/*
 * Declares the types that cross the C boundary to the speech library and the table of function
 * pointers used to call it. load_engine in library.cpp fills the table, and callers then reach the
 * library only through its slots. The objects behind the handles belong to the library: each
 * Create call is paired with a Destroy call, and the records it returns for results, segments and
 * audio have Destroy calls of their own. The structs must match the library's binary layout field
 * for field, so order and types here are not free to change.
 */
#pragma once
// Our declarations of the speech engine's C ABI (sherpa-onnx 1.13.8, x86-64), resolved with dlsym.
// Layouts are pinned by static_asserts; a mismatch is a build error, not a crash at run time.
#include <cstddef>
#include <cstdint>

extern "C" {

// Opaque handles.
struct SherpaOnnxOfflineRecognizer;
struct SherpaOnnxOfflineStream;
struct SherpaOnnxVoiceActivityDetector;
struct SherpaOnnxOfflineTts;

// Configs and results defined where they are used (recogniser, reader).
struct SherpaOnnxOfflineRecognizerConfig;
struct SherpaOnnxOfflineRecognizerResult;
// The full definitions of this config and of the generated audio are in tts_api.h; a pointer in
// the table needs only the name.
struct SherpaOnnxOfflineTtsConfig;
struct SherpaOnnxGeneratedAudio;

// The pointer takes 8 bytes and the five 4-byte fields end at 28; alignment to 8 pads the size to
// 32.
struct SherpaOnnxSileroVadModelConfig {
    const char* model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};

// Has the same field sequence as the Silero config, but is a type of its own because the library's
// config embeds both.
struct SherpaOnnxTenVadModelConfig {
    const char* model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};

// Both model configs are embedded by value, so resizing one moves what follows: silero_vad fills 0
// to 31, the two integers 32 to 39, provider 40 to 47. debug ends at 52, four bytes of padding
// follow, and ten_vad starts at 56, which gives 88 in all.
struct SherpaOnnxVadModelConfig {
    SherpaOnnxSileroVadModelConfig silero_vad;
    int32_t sample_rate;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    SherpaOnnxTenVadModelConfig ten_vad;
};

// Padding follows both integers: start ends at 4 but samples needs offset 8, and n ends at 20 but
// the size rounds up to 24.
struct SherpaOnnxSpeechSegment {
    int32_t start;
    float* samples;
    int32_t n;
};

// A plain C function pointer cannot capture state, so arg carries the caller's own data through
// the library to each call.
typedef int32_t (*SherpaOnnxGeneratedAudioProgressCallbackWithArg)(const float* samples, int32_t n,
                                                                   float progress, void* arg);

}  // extern "C"

static_assert(sizeof(SherpaOnnxSileroVadModelConfig) == 32);
static_assert(offsetof(SherpaOnnxSileroVadModelConfig, threshold) == 8);
static_assert(offsetof(SherpaOnnxSileroVadModelConfig, min_silence_duration) == 12);
static_assert(offsetof(SherpaOnnxSileroVadModelConfig, min_speech_duration) == 16);
static_assert(offsetof(SherpaOnnxSileroVadModelConfig, window_size) == 20);
static_assert(offsetof(SherpaOnnxSileroVadModelConfig, max_speech_duration) == 24);
static_assert(sizeof(SherpaOnnxTenVadModelConfig) == 32);
// 32 + 4 + 4 + 8 + 4 + 4 bytes of padding + 32 = 88.
static_assert(sizeof(SherpaOnnxVadModelConfig) == 88);
static_assert(offsetof(SherpaOnnxVadModelConfig, sample_rate) == 32);
static_assert(offsetof(SherpaOnnxVadModelConfig, num_threads) == 36);
static_assert(offsetof(SherpaOnnxVadModelConfig, provider) == 40);
static_assert(offsetof(SherpaOnnxVadModelConfig, debug) == 48);
static_assert(offsetof(SherpaOnnxVadModelConfig, ten_vad) == 56);
static_assert(sizeof(SherpaOnnxSpeechSegment) == 24);
static_assert(offsetof(SherpaOnnxSpeechSegment, samples) == 8);
static_assert(offsetof(SherpaOnnxSpeechSegment, n) == 16);

namespace engine {

// Every engine function we call, resolved once when the library is loaded.
struct SherpaApi {
    // Offline recogniser.
    const SherpaOnnxOfflineRecognizer* (*CreateOfflineRecognizer)(
        const SherpaOnnxOfflineRecognizerConfig*);
    void (*DestroyOfflineRecognizer)(const SherpaOnnxOfflineRecognizer*);
    const SherpaOnnxOfflineStream* (*CreateOfflineStream)(const SherpaOnnxOfflineRecognizer*);
    void (*DestroyOfflineStream)(const SherpaOnnxOfflineStream*);
    void (*AcceptWaveformOffline)(const SherpaOnnxOfflineStream*, int32_t sample_rate,
                                  const float* samples, int32_t n);
    void (*DecodeOfflineStream)(const SherpaOnnxOfflineRecognizer*, const SherpaOnnxOfflineStream*);
    const SherpaOnnxOfflineRecognizerResult* (*GetOfflineStreamResult)(
        const SherpaOnnxOfflineStream*);
    void (*DestroyOfflineRecognizerResult)(const SherpaOnnxOfflineRecognizerResult*);
    // Voice-activity detector.
    const SherpaOnnxVoiceActivityDetector* (*CreateVoiceActivityDetector)(
        const SherpaOnnxVadModelConfig*, float buffer_size_in_seconds);
    void (*DestroyVoiceActivityDetector)(const SherpaOnnxVoiceActivityDetector*);
    // Takes no sample rate, unlike the recogniser's call; the rate is fixed by sample_rate in the
    // config at creation.
    void (*VoiceActivityDetectorAcceptWaveform)(const SherpaOnnxVoiceActivityDetector*,
                                                const float* samples, int32_t n);
    int32_t (*VoiceActivityDetectorEmpty)(const SherpaOnnxVoiceActivityDetector*);
    // Gives the oldest queued segment without removing it, so ask VoiceActivityDetectorEmpty
    // first. The record is the caller's to release with DestroySpeechSegment, and Pop is still
    // needed to move on.
    const SherpaOnnxSpeechSegment* (*VoiceActivityDetectorFront)(
        const SherpaOnnxVoiceActivityDetector*);
    void (*VoiceActivityDetectorPop)(const SherpaOnnxVoiceActivityDetector*);
    // Called at the end of the audio, so that speech still in progress becomes a segment too.
    void (*VoiceActivityDetectorFlush)(const SherpaOnnxVoiceActivityDetector*);
    // Back to the state of a new detector (model state, buffer, queued segments), so one
    // detector serves one recording after another.
    void (*VoiceActivityDetectorReset)(const SherpaOnnxVoiceActivityDetector*);
    // Drops the queued segments only.
    void (*VoiceActivityDetectorClear)(const SherpaOnnxVoiceActivityDetector*);
    void (*DestroySpeechSegment)(const SherpaOnnxSpeechSegment*);
    // Offline text-to-speech.
    const SherpaOnnxOfflineTts* (*CreateOfflineTts)(const SherpaOnnxOfflineTtsConfig*);
    void (*DestroyOfflineTts)(const SherpaOnnxOfflineTts*);
    int32_t (*OfflineTtsSampleRate)(const SherpaOnnxOfflineTts*);
    // Blocks until the synthesis ends or the callback stops it. The caller must release the
    // returned record with DestroyOfflineTtsGeneratedAudio.
    const SherpaOnnxGeneratedAudio* (*OfflineTtsGenerateWithProgressCallbackWithArg)(
        const SherpaOnnxOfflineTts*, const char* text, int32_t sid, float speed,
        SherpaOnnxGeneratedAudioProgressCallbackWithArg callback, void* arg);
    void (*DestroyOfflineTtsGeneratedAudio)(const SherpaOnnxGeneratedAudio*);
};

}  // namespace engine
