/*
 * Finds voice folders on disk and turns a chosen one into a synthesis handle that can speak text.
 * discover_voices describes each folder as a VoiceInfo; load_engine takes one, gets the function
 * table from library.cpp, builds the library's config and returns a TtsEngine that owns the new
 * handle. generate then runs text through that handle while the library passes samples to the
 * caller's callback. The handle is destroyed through the same table, when the engine is destroyed
 * or assigned over.
 */
#include "engine/tts.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "engine/library.h"
#include "engine/tts_api.h"
#include "unicode.h"

namespace engine {

namespace {

constexpr std::string_view kPiperPrefix = "vits-piper-pl_PL-";
constexpr const char* kCreateHint =
    "sprawdź czy folder modelu ma .onnx, tokens.txt i espeak-ng-data";

// The text after the last dot, unless that dot starts the name.
std::string_view extension_of(std::string_view name) {
    // "model.onnx" gives "onnx"; ".onnx" and "model" give nothing.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool is_dir(const fs::path& p) {
    // The error_code overload reports a failed lookup as false instead of throwing.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// First entry with the extension "onnx" in listing order; empty when none or unlistable.
fs::path first_onnx(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return {};
    for (; it != end; it.increment(ec)) {
        if (ec) return {};
        // The match is case-sensitive, and listing order is unspecified, so with several models
        // the system decides which comes first.
        if (extension_of(it->path().filename().string()) == "onnx") return it->path();
    }
    return {};
}

}  // namespace

std::string voice_display_name(std::string_view id) {
    std::string_view rest = id;
    // The prefix is 17 characters long, so a shorter id cannot hold it. An id that is only the
    // prefix ends as an empty name.
    if (rest.size() > 16 && rest.substr(0, kPiperPrefix.size()) == kPiperPrefix)
        rest.remove_prefix(kPiperPrefix.size());
    if (auto dash = rest.find('-'); dash != std::string_view::npos) rest = rest.substr(0, dash);
    std::string name(rest);
    // Searches again after each erase, so repeated copies all go: "jarvis_wg_glos" becomes
    // "jarvis".
    for (std::size_t at; (at = name.find("_wg_glos")) != std::string::npos;) name.erase(at, 8);
    if (name.empty()) return name;
    std::size_t pos = 0;
    // Moves pos past the whole first character, so a Polish letter of two bytes is upper-cased as
    // one.
    unicode::next_code_point(name, pos);
    return unicode::to_upper(std::string_view(name).substr(0, pos)) + name.substr(pos);
}

std::vector<VoiceInfo> discover_voices(const fs::path& folder) {
    std::vector<VoiceInfo> voices;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return voices;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path dir = it->path();
        if (!is_dir(dir) || !path_exists(dir / "tokens.txt")) continue;
        fs::path model = first_onnx(dir);
        if (model.empty()) continue;
        VoiceInfo v;
        // The id may differ from the real folder name after sanitizing, so files are opened
        // through dir, not through id.
        v.id = unicode::sanitize_utf8(dir.filename().string());
        v.name = voice_display_name(v.id);
        v.dir = dir;
        v.model = model;
        // The shared folder is taken without checking that it exists; a missing one shows up only
        // when the voice is loaded.
        v.data_dir = is_dir(dir / kEspeakDataDir) ? dir / kEspeakDataDir : folder / kEspeakDataDir;
        voices.push_back(std::move(v));
    }
    // Names compare byte by byte, so one starting with "Ł" sorts after "Z". Equal names keep their
    // listing order.
    std::stable_sort(voices.begin(), voices.end(),
                     [](const VoiceInfo& a, const VoiceInfo& b) { return a.name < b.name; });
    return voices;
}

std::string strip_verbatim_prefix(const fs::path& path) {
    std::string s = unicode::sanitize_utf8(path.string());
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view plain = "\\\\?\\";
    // The longer prefix must be tested first, as it also starts with the plain one:
    // "\\?\UNC\srv\x" would otherwise become "UNC\srv\x" instead of "\\srv\x".
    if (s.compare(0, unc.size(), unc) == 0) return "\\\\" + s.substr(unc.size());
    if (s.compare(0, plain.size(), plain) == 0) return s.substr(plain.size());
    return s;
}

// Clearing the source's handle leaves its destructor nothing to destroy. Moving the vector keeps
// its strings at the same addresses, so pointers taken from them stay valid.
TtsEngine::TtsEngine(TtsEngine&& o) noexcept
    : api_(std::exchange(o.api_, nullptr)),
      handle_(std::exchange(o.handle_, nullptr)),
      voice_(std::move(o.voice_)),
      params_(o.params_),
      strings_(std::move(o.strings_)),
      sample_rate_(o.sample_rate_) {}

TtsEngine& TtsEngine::operator=(TtsEngine&& o) noexcept {
    if (this != &o) {
        // Must come before the members are overwritten, since it needs the old table and the old
        // handle.
        release();
        api_ = std::exchange(o.api_, nullptr);
        handle_ = std::exchange(o.handle_, nullptr);
        voice_ = std::move(o.voice_);
        params_ = o.params_;
        strings_ = std::move(o.strings_);
        sample_rate_ = o.sample_rate_;
    }
    return *this;
}

TtsEngine::~TtsEngine() { release(); }

// Runs from the destructor and the noexcept move assignment, where an escaping exception would end
// the process. Clearing the handle makes a second call do nothing.
void TtsEngine::release() {
    if (handle_ && api_) {
        try {
            api_->DestroyOfflineTts(handle_);
        } catch (...) {
        }
    }
    handle_ = nullptr;
}

qorv::Result<std::size_t> TtsEngine::generate(std::string_view text, float speed,
                                              ChunkCallback callback, void* arg) const {
    if (!handle_) return qorv::Error("voice not loaded");
    std::string copy(text);
    // The library reads a C string, which ends at the first NUL; without this, the text after it
    // would be lost.
    std::replace(copy.begin(), copy.end(), '\0', ' ');
    try {
        const SherpaOnnxGeneratedAudio* audio = api_->OfflineTtsGenerateWithProgressCallbackWithArg(
            handle_, copy.c_str(), 0, speed, callback, arg);
        std::size_t n = 0;
        if (audio) {
            n = audio->n > 0 ? static_cast<std::size_t>(audio->n) : 0;
            api_->DestroyOfflineTtsGeneratedAudio(audio);
        }
        return n;
    } catch (const std::exception& e) {
        return qorv::Error(std::string("speech synthesis failed: ") + e.what());
    }
}

qorv::Result<TtsEngine> load_engine(const fs::path& native_dir, const VoiceInfo& voice,
                                    const TtsParams& params) {
    // The libraries stay loaded for the process: the recogniser and the detector share them.
    auto loaded = load_engine(native_dir);
    if (auto* e = std::get_if<LoadError>(&loaded)) {
        // This message already names the file and the symbol, so it is passed on without the
        // "cannot load" prefix.
        if (e->message.find("missing symbol") != std::string::npos) return qorv::Error(e->message);
        return qorv::Error(std::string("Nie mogę załadować ") + kSherpaFile + " z " +
                           native_dir.string() + ": " + e->message);
    }

    TtsEngine t;
    t.api_ = std::get<const SherpaApi*>(loaded);
    t.voice_ = voice;
    t.params_ = params;
    // The config below points into these strings, so they live in the engine and the vector must
    // not change afterwards. Slots: 0 model, 1 tokens, 2 data folder, 3 provider, 4 shared by the
    // lexicon and both rule fields.
    t.strings_ = {strip_verbatim_prefix(voice.model),
                  strip_verbatim_prefix(voice.dir / "tokens.txt"),
                  strip_verbatim_prefix(voice.data_dir), "cpu", ""};
    const auto& s = t.strings_;

    // Zeroing leaves the model families other than vits with null paths.
    SherpaOnnxOfflineTtsConfig c{};
    c.model.vits.model = s[0].c_str();
    c.model.vits.lexicon = s[4].c_str();
    c.model.vits.tokens = s[1].c_str();
    c.model.vits.data_dir = s[2].c_str();
    c.model.vits.noise_scale = params.noise_scale;
    c.model.vits.noise_scale_w = params.noise_scale_w;
    c.model.vits.length_scale = 1.0f;  // speed is given per call
    c.model.vits.dict_dir = nullptr;
    // Zero and negative counts become 1; 4 stays 4.
    c.model.num_threads = params.threads < 2 ? 1 : params.threads;
    c.model.debug = 0;
    c.model.provider = s[3].c_str();
    c.rule_fsts = s[4].c_str();
    c.max_num_sentences = 1;  // one sentence per callback: sound starts after the first
    c.rule_fars = s[4].c_str();
    // Turns the pause into a scale relative to 0.2: a pause of 0.5 gives 2.5, 0.2 gives 1, and a
    // negative one is raised to 0.
    const float silence = params.sentence_pause / 0.2f;
    c.silence_scale = silence < 0.0f ? 0.0f : silence;

    const auto refused = [&] {
        return qorv::Error("sherpa-onnx nie utworzył TTS dla " + s[0]).context(kCreateHint);
    };
    try {
        t.handle_ = t.api_->CreateOfflineTts(&c);
    } catch (const std::exception& e) {
        return qorv::Error(std::string("sherpa-onnx nie utworzył TTS dla ") + s[0] + ": " +
                           e.what())
            .context(kCreateHint);
    }
    if (!t.handle_) return refused();
    const int32_t rate = t.api_->OfflineTtsSampleRate(t.handle_);
    t.sample_rate_ = rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
    // t already owns the handle, so returning here destroys it.
    if (t.sample_rate_ == 0)
        return qorv::Error("the voice reports no sample rate").context(kCreateHint);
    return t;
}

}  // namespace engine
