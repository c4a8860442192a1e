/*
 * Opens the two engine libraries from a folder and fills a table of function pointers, keeping one
 * entry per folder in a static map. Under one lock, a call returns the cached table if there is
 * one, else opens both files, resolves the symbols and stores the entry only when none is missing.
 * A failed load stores nothing, so the next call for that folder tries again.
 */
#include "engine/library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace engine {
namespace {

struct Loaded {
    void* ort = nullptr;
    void* sherpa = nullptr;
    SherpaApi api{};
};

template <typename Fn>
bool resolve(void* lib, const char* name, Fn& slot, std::string& missing) {
    void* p = dlsym(lib, name);
    if (!p) {
        // Only the first missing name is kept for the message; the lookups after it still run.
        if (missing.empty()) missing = name;
        return false;
    }
    slot = reinterpret_cast<Fn>(p);
    return true;
}

std::string dl_error() {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* e = dlerror();
    return e ? e : "unknown error";
}

}  // namespace

std::variant<const SherpaApi*, LoadError> load_engine(const std::filesystem::path& folder) {
    static std::mutex mu;
    static std::map<std::filesystem::path, std::unique_ptr<Loaded>> loaded;
    std::lock_guard lock(mu);
    if (auto it = loaded.find(folder); it != loaded.end()) return &it->second->api;

    auto l = std::make_unique<Loaded>();
    auto ort_path = folder / kOnnxRuntimeFile;
    // RTLD_GLOBAL offers these symbols to libraries opened later, so this must come before the
    // sherpa library.
    l->ort = dlopen(ort_path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!l->ort) return LoadError{"loading " + ort_path.string() + ": " + dl_error()};
    auto sherpa_path = folder / kSherpaFile;
    l->sherpa = dlopen(sherpa_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!l->sherpa) return LoadError{"loading " + sherpa_path.string() + ": " + dl_error()};

    std::string missing;
    auto* lib = l->sherpa;
    auto& a = l->api;
// One name gives both symbol and slot: CreateOfflineTts looks up "SherpaOnnxCreateOfflineTts" and
// fills a.CreateOfflineTts.
#define QORV_RESOLVE(name) resolve(lib, "SherpaOnnx" #name, a.name, missing)
    QORV_RESOLVE(CreateOfflineRecognizer);
    QORV_RESOLVE(DestroyOfflineRecognizer);
    QORV_RESOLVE(CreateOfflineStream);
    QORV_RESOLVE(DestroyOfflineStream);
    QORV_RESOLVE(AcceptWaveformOffline);
    QORV_RESOLVE(DecodeOfflineStream);
    QORV_RESOLVE(GetOfflineStreamResult);
    QORV_RESOLVE(DestroyOfflineRecognizerResult);
    QORV_RESOLVE(CreateVoiceActivityDetector);
    QORV_RESOLVE(DestroyVoiceActivityDetector);
    QORV_RESOLVE(VoiceActivityDetectorAcceptWaveform);
    QORV_RESOLVE(VoiceActivityDetectorEmpty);
    QORV_RESOLVE(VoiceActivityDetectorFront);
    QORV_RESOLVE(VoiceActivityDetectorPop);
    QORV_RESOLVE(VoiceActivityDetectorFlush);
    QORV_RESOLVE(VoiceActivityDetectorReset);
    QORV_RESOLVE(VoiceActivityDetectorClear);
    QORV_RESOLVE(DestroySpeechSegment);
    QORV_RESOLVE(CreateOfflineTts);
    QORV_RESOLVE(DestroyOfflineTts);
    QORV_RESOLVE(OfflineTtsSampleRate);
    QORV_RESOLVE(OfflineTtsGenerateWithProgressCallbackWithArg);
    QORV_RESOLVE(DestroyOfflineTtsGeneratedAudio);
#undef QORV_RESOLVE
    if (!missing.empty())
        return LoadError{sherpa_path.string() + ": missing symbol SherpaOnnx" + missing};

    // The table sits on the heap, so this address survives moving the unique_ptr into the map.
    auto* api = &l->api;
    loaded.emplace(folder, std::move(l));
    return api;
}

}  // namespace engine
