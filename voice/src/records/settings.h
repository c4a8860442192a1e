#pragma once
// The persistent records of settings.json and their built-in defaults. The JSON forms are in
// settings_json.cpp; the in-memory shapes here are plain values that copy cheaply enough to be
// snapshotted under the settings lock.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts_params.h"
#include "lexicon.h"

namespace qorv {

// One hotkey: Windows virtual-key code of the main key (0 = modifiers only) and the modifiers.
// The code stays a Windows code on every platform so that the file is portable.
struct Binding {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    std::uint32_t key = 0;

    bool operator==(const Binding&) const = default;
};

struct Mode {
    std::string id;
    std::string name;
    std::string description;
    std::string verb = "Piszę…";
    Binding binding;
    bool ai = false;
    std::string provider;
    std::string model;
    std::string instruction;

    bool operator==(const Mode&) const = default;
};

// The protocol family of a provider. The file keeps the kind as text: exactly "anthropic"
// selects the messages protocol, every other text the OpenAI-compatible one.
enum class ProviderKind { OpenAi, Anthropic };

inline constexpr std::string_view kKindOpenAi = "openai";
inline constexpr std::string_view kKindAnthropic = "anthropic";

struct Provider {
    std::string id;  // also the account of its API key in the credential store
    std::string name;
    std::string kind;
    std::string base_url;
    bool local = false;
    bool needs_key = false;
    std::string model;  // default model; empty = none chosen yet

    ProviderKind protocol() const {
        return kind == kKindAnthropic ? ProviderKind::Anthropic : ProviderKind::OpenAi;
    }
    bool operator==(const Provider&) const = default;
};

struct Pair {
    std::string heard;
    std::string fixed;
    std::uint32_t uses = 0;

    bool operator==(const Pair&) const = default;
};

struct Dictionary {
    std::vector<Pair> pairs;
    std::vector<std::string> words;

    bool operator==(const Dictionary&) const = default;
};

// DictEntry (a pronunciation) lives in the speech library; it is one of our records too.
using varnel::DictEntry;

struct ReaderSettings {
    std::string voice_id = "vits-piper-pl_PL-jarvis_wg_glos-medium";
    float speed = 1.0f;
    float volume = 1.0f;
    engine::TtsParams params;
    float paragraph_pause = 0.45f;
    std::vector<DictEntry> dictionary;  // default_reader_settings() fills the built-in lexicon
    bool clean_markdown = true;
    bool interrupt = true;
    bool keep_loaded = true;

    bool operator==(const ReaderSettings&) const = default;
};

// The main window's x, y, width and height when it was last closed.
using WindowGeometry = std::array<std::int32_t, 4>;

// How the dictation keys work: a tap latches the recording and a hold records until the release,
// a hold only, or a press starts and the next one ends. A number outside these works as Hold.
// The settings page and the start page compare them by these names (ui/bridge/state_names.h).
enum class HotkeyMode : std::int32_t { Automatic = 0, Hold = 1, Toggle = 2 };

struct Settings {
    bool dark = true;
    std::int32_t dictate_mode = 0;  // a HotkeyMode, as the file has it
    Binding dictate_key;
    Binding read_key;
    std::vector<Mode> modes;
    std::vector<Provider> providers;
    bool offline = false;
    bool mic_ready = true;
    bool gpu_render = false;
    std::vector<std::string> known_models;
    bool asr_tuned = false;
    bool gpu_asr = false;
    std::optional<WindowGeometry> window;
    std::string asr_model;
    std::int32_t asr_threads = 4;
    Dictionary dictionary;
    ReaderSettings reader;

    bool operator==(const Settings&) const = default;
};

// A downloadable program file of the update description. Read only, never written.
struct Asset {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;

    bool operator==(const Asset&) const = default;
};

// The complete default record: what a first start runs with and what fills every member
// missing from settings.json.
Settings default_settings();

// The reader block of the default settings, with the built-in pronunciation list.
ReaderSettings default_reader_settings();

// The six built-in language-model providers, in table order.
std::vector<Provider> builtin_providers();

// The four built-in dictation modes, the plain one first.
std::vector<Mode> builtin_modes();

// The built-in correction dictionary: 13 pairs and 168 vocabulary words.
Dictionary builtin_dictionary();

}  // namespace qorv
