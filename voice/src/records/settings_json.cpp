/*
 * Turns the settings records into JSON text and back, and loads and saves settings.json. Reading
 * is driven by tables: each record has a field table and a starting value that the parsed members
 * overwrite, with a special reader for the window geometry. Writing is done by plain functions
 * that append to one Writer in nesting order. The two directions share only the key names, so a
 * new member needs both a table row and a writer line. Start-up goes through load_settings, which
 * falls back to the defaults and saves them when the file gives no usable record.
 */
#include "records/settings_json.h"

#include <cmath>
#include <system_error>

#include "base/data_dir.h"

namespace qorv::json {

// The window geometry: null for none, else exactly four i32 values.
template <>
struct Value<std::optional<WindowGeometry>> {
    // Collects one array, an event at a time. out_ refers to the caller's optional and is assigned
    // only when the array closes with four values, so a failed array leaves it empty.
    class Frame4 final : public Frame {
      public:
        explicit Frame4(std::optional<WindowGeometry>& out) : out_(out) {}
        Status on_event(Reader& r, Event& e) override {
            if (e.kind == Kind::EndArray) {
                if (n_ == 4) {
                    out_ = values_;
                    return Status::Done;
                }
                r.fail_length(e, n_, "an array of length 4");
                return Status::Failed;
            }
            std::int32_t v = 0;
            // Each element must itself read as an i32; a text or a nested array ends the whole
            // read here.
            if (!Value<std::int32_t>::read(r, e, v)) return Status::Failed;
            // Elements past the fourth are read and counted but not stored: [10, 20, 800, 600, 5]
            // brings n_ to 5, and the closing bracket reports that length instead of this line
            // writing past values_.
            if (n_ < 4) values_[n_] = v;
            ++n_;
            return Status::More;
        }

      private:
        std::optional<WindowGeometry>& out_;
        WindowGeometry values_{};
        std::size_t n_ = 0;
    };

    // Clears the target first, so null just leaves it empty. For an array, true means only that
    // the frame was pushed; the elements are judged later, as their events reach it.
    static bool read(Reader& r, Event& e, std::optional<WindowGeometry>& out) {
        out.reset();
        if (e.kind == Kind::Null) return true;
        if (e.kind != Kind::BeginArray) return r.fail_type(e, "an array of length 4");
        r.push(std::make_unique<Frame4>(out));
        return true;
    }
};

namespace {
// All five parts are required, so a hotkey is never half read. Where a record marks the hotkey
// itself optional, leaving out the whole object keeps the default binding.
constexpr FieldDef<Binding> kBindingFields[] = {
    field<&Binding::ctrl>("ctrl", kRequired), field<&Binding::shift>("shift", kRequired),
    field<&Binding::alt>("alt", kRequired),   field<&Binding::win>("win", kRequired),
    field<&Binding::key>("key", kRequired),
};
// A missing member keeps its value from Mode{}: a mode without "verb" has "Piszę…", one without
// "ai" has it off.
constexpr FieldDef<Mode> kModeFields[] = {
    field<&Mode::id>("id", kOptional),
    field<&Mode::name>("name", kOptional),
    field<&Mode::description>("description", kOptional),
    field<&Mode::verb>("verb", kOptional),
    field<&Mode::binding>("binding", kOptional),
    field<&Mode::ai>("ai", kOptional),
    field<&Mode::provider>("provider", kOptional),
    field<&Mode::model>("model", kOptional),
    field<&Mode::instruction>("instruction", kOptional),
};
// Only "model" may be missing, because an empty model already has a meaning: none chosen yet.
constexpr FieldDef<Provider> kProviderFields[] = {
    field<&Provider::id>("id", kRequired),
    field<&Provider::name>("name", kRequired),
    field<&Provider::kind>("kind", kRequired),
    field<&Provider::base_url>("base_url", kRequired),
    field<&Provider::local>("local", kRequired),
    field<&Provider::needs_key>("needs_key", kRequired),
    field<&Provider::model>("model", kOptional),
};
// A pair without "uses" starts at 0.
constexpr FieldDef<Pair> kPairFields[] = {
    field<&Pair::heard>("heard", kRequired),
    field<&Pair::fixed>("fixed", kRequired),
    field<&Pair::uses>("uses", kOptional),
};
constexpr FieldDef<Dictionary> kDictionaryFields[] = {
    field<&Dictionary::pairs>("pairs", kRequired),
    field<&Dictionary::words>("words", kRequired),
};
constexpr FieldDef<DictEntry> kDictEntryFields[] = {
    field<&DictEntry::word>("word", kRequired),
    field<&DictEntry::say>("say", kRequired),
};
// The params block may be left out whole, as kReaderFields marks it optional, but once present it
// must hold all four members.
constexpr FieldDef<engine::TtsParams> kVoiceParamsFields[] = {
    field<&engine::TtsParams::noise_scale>("noise_scale", kRequired),
    field<&engine::TtsParams::noise_scale_w>("noise_scale_w", kRequired),
    field<&engine::TtsParams::sentence_pause>("sentence_pause", kRequired),
    field<&engine::TtsParams::threads>("threads", kRequired),
};
constexpr FieldDef<ReaderSettings> kReaderFields[] = {
    field<&ReaderSettings::voice_id>("voice_id", kOptional),
    field<&ReaderSettings::speed>("speed", kOptional),
    field<&ReaderSettings::volume>("volume", kOptional),
    field<&ReaderSettings::params>("params", kOptional),
    field<&ReaderSettings::paragraph_pause>("paragraph_pause", kOptional),
    field<&ReaderSettings::dictionary>("dictionary", kOptional),
    field<&ReaderSettings::clean_markdown>("clean_markdown", kOptional),
    field<&ReaderSettings::interrupt>("interrupt", kOptional),
    field<&ReaderSettings::keep_loaded>("keep_loaded", kOptional),
};
// Everything is optional here, so a file holding only {"dark": false} reads as the default record
// with that one change. The strictness sits in the nested records.
constexpr FieldDef<Settings> kSettingsFields[] = {
    field<&Settings::dark>("dark", kOptional),
    field<&Settings::dictate_mode>("dictate_mode", kOptional),
    field<&Settings::dictate_key>("dictate_key", kOptional),
    field<&Settings::read_key>("read_key", kOptional),
    field<&Settings::modes>("modes", kOptional),
    field<&Settings::providers>("providers", kOptional),
    field<&Settings::offline>("offline", kOptional),
    field<&Settings::mic_ready>("mic_ready", kOptional),
    field<&Settings::gpu_render>("gpu_render", kOptional),
    field<&Settings::known_models>("known_models", kOptional),
    field<&Settings::asr_tuned>("asr_tuned", kOptional),
    field<&Settings::gpu_asr>("gpu_asr", kOptional),
    field<&Settings::window>("window", kOptional),
    field<&Settings::asr_model>("asr_model", kOptional),
    field<&Settings::asr_threads>("asr_threads", kOptional),
    field<&Settings::dictionary>("dictionary", kOptional),
    field<&Settings::reader>("reader", kOptional),
};
constexpr FieldDef<Asset> kAssetFields[] = {
    field<&Asset::url>("url", kRequired),
    field<&Asset::sha256>("sha256", kRequired),
    field<&Asset::size>("size", kOptional),
};
}  // namespace

// Defines the two functions that the header declares for each schema. The tables are constants
// with static storage, so the returned span stays valid for the whole run.
#define QORV_JSON_SCHEMA_IMPL(Type, table, init_expr)                        \
    std::span<const FieldDef<Type>> Schema<Type>::fields() { return table; } \
    void Schema<Type>::init(Type& out) { out = init_expr; }

// Most records start from their own member initialisers. ReaderSettings and Settings start from
// functions instead, because ReaderSettings{} has an empty dictionary and Settings{} has no modes
// or providers.
QORV_JSON_SCHEMA_IMPL(Binding, kBindingFields, Binding{})
QORV_JSON_SCHEMA_IMPL(Mode, kModeFields, Mode{})
QORV_JSON_SCHEMA_IMPL(Provider, kProviderFields, Provider{})
QORV_JSON_SCHEMA_IMPL(Pair, kPairFields, Pair{})
QORV_JSON_SCHEMA_IMPL(Dictionary, kDictionaryFields, Dictionary{})
QORV_JSON_SCHEMA_IMPL(DictEntry, kDictEntryFields, DictEntry{})
QORV_JSON_SCHEMA_IMPL(engine::TtsParams, kVoiceParamsFields, engine::TtsParams{})
QORV_JSON_SCHEMA_IMPL(ReaderSettings, kReaderFields, default_reader_settings())
QORV_JSON_SCHEMA_IMPL(Settings, kSettingsFields, default_settings())
QORV_JSON_SCHEMA_IMPL(Asset, kAssetFields, Asset{})

}  // namespace qorv::json

namespace qorv {

namespace fs = std::filesystem;

json::Parsed<Settings> deserialize_settings(std::string_view text) {
    return json::read_text<Settings>(text);
}

// Expects the reader members at the top level, not under a "reader" key; that is the shape
// load_settings expects of the sibling's file.
json::Parsed<ReaderSettings> deserialize_reader_settings(std::string_view text) {
    return json::read_text<ReaderSettings>(text);
}

json::Parsed<Asset> deserialize_asset(std::string_view text) {
    return json::read_text<Asset>(text);
}

namespace {

// A non-finite float never reaches the file (it would not read back); its default does.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Writes the value alone; serialize_binding puts the key in front, since the writer needs the key
// before the object opens.
void write_binding_value(json::Writer& w, const Binding& b) {
    w.begin_object();
    w.key("ctrl").boolean(b.ctrl);
    w.key("shift").boolean(b.shift);
    w.key("alt").boolean(b.alt);
    w.key("win").boolean(b.win);
    w.key("key").u64(b.key);
    w.end_object();
}

void write_mode(json::Writer& w, const Mode& m) {
    w.begin_object();
    w.key("id").string(m.id);
    w.key("name").string(m.name);
    w.key("description").string(m.description);
    w.key("verb").string(m.verb);
    serialize_binding(w, "binding", m.binding);
    w.key("ai").boolean(m.ai);
    w.key("provider").string(m.provider);
    w.key("model").string(m.model);
    w.key("instruction").string(m.instruction);
    w.end_object();
}

// The kind goes out as the text it came in with, not as the ProviderKind derived from it, so an
// unfamiliar kind survives a load and a save.
void write_provider(json::Writer& w, const Provider& p) {
    w.begin_object();
    w.key("id").string(p.id);
    w.key("name").string(p.name);
    w.key("kind").string(p.kind);
    w.key("base_url").string(p.base_url);
    w.key("local").boolean(p.local);
    w.key("needs_key").boolean(p.needs_key);
    w.key("model").string(p.model);
    w.end_object();
}

void write_reader(json::Writer& w, const ReaderSettings& r) {
    // Built from the member initialisers and used only for its float defaults, so its empty
    // dictionary does not matter. A speed of NaN, for example, is written as 1.0.
    static const ReaderSettings d;
    w.begin_object();
    w.key("voice_id").string(r.voice_id);
    w.key("speed").f32(finite_or(r.speed, d.speed));
    w.key("volume").f32(finite_or(r.volume, d.volume));
    w.key("params").begin_object();
    w.key("noise_scale").f32(finite_or(r.params.noise_scale, d.params.noise_scale));
    w.key("noise_scale_w").f32(finite_or(r.params.noise_scale_w, d.params.noise_scale_w));
    w.key("sentence_pause").f32(finite_or(r.params.sentence_pause, d.params.sentence_pause));
    w.key("threads").i64(r.params.threads);
    w.end_object();
    w.key("paragraph_pause").f32(finite_or(r.paragraph_pause, d.paragraph_pause));
    serialize_dict_entries(w, "dictionary", r.dictionary);
    w.key("clean_markdown").boolean(r.clean_markdown);
    w.key("interrupt").boolean(r.interrupt);
    w.key("keep_loaded").boolean(r.keep_loaded);
    w.end_object();
}

}  // namespace

void serialize_binding(json::Writer& w, std::string_view key, const Binding& b) {
    w.key(key);
    write_binding_value(w, b);
}

// The caller must have an object open: this adds one member to it. An empty list still writes the
// key with an empty array.
void serialize_pairs(json::Writer& w, const std::vector<Pair>& pairs) {
    w.key("pairs").begin_array();
    for (const Pair& p : pairs) {
        w.begin_object();
        w.key("heard").string(p.heard);
        w.key("fixed").string(p.fixed);
        w.key("uses").u64(p.uses);
        w.end_object();
    }
    w.end_array();
}

void serialize_dict_entries(json::Writer& w, std::string_view key,
                            const std::vector<DictEntry>& entries) {
    w.key(key).begin_array();
    for (const DictEntry& e : entries) {
        w.begin_object();
        w.key("word").string(e.word);
        w.key("say").string(e.say);
        w.end_object();
    }
    w.end_array();
}

void serialize_string_list(json::Writer& w, std::string_view key,
                           const std::vector<std::string>& list) {
    w.key(key).begin_array();
    for (const std::string& s : list) w.string(s);
    w.end_array();
}

// Builds the whole text in memory before any file is touched. Every key must match its row in
// kSettingsFields, otherwise the value would not come back on the next load.
std::string serialize_settings(const Settings& s) {
    json::Writer w(true);
    w.begin_object();
    w.key("dark").boolean(s.dark);
    // Written as the raw number, so a value outside HotkeyMode is kept as it was.
    w.key("dictate_mode").i64(s.dictate_mode);
    serialize_binding(w, "dictate_key", s.dictate_key);
    serialize_binding(w, "read_key", s.read_key);
    w.key("modes").begin_array();
    for (const Mode& m : s.modes) write_mode(w, m);
    w.end_array();
    w.key("providers").begin_array();
    for (const Provider& p : s.providers) write_provider(w, p);
    w.end_array();
    w.key("offline").boolean(s.offline);
    w.key("mic_ready").boolean(s.mic_ready);
    w.key("gpu_render").boolean(s.gpu_render);
    serialize_string_list(w, "known_models", s.known_models);
    w.key("asr_tuned").boolean(s.asr_tuned);
    w.key("gpu_asr").boolean(s.gpu_asr);
    // The key is written in both cases; null is the form that the geometry reader takes for no
    // stored window.
    w.key("window");
    if (s.window) {
        w.begin_array();
        for (std::int32_t v : *s.window) w.i64(v);
        w.end_array();
    } else {
        w.null();
    }
    w.key("asr_model").string(s.asr_model);
    w.key("asr_threads").i64(s.asr_threads);
    w.key("dictionary").begin_object();
    serialize_pairs(w, s.dictionary.pairs);
    serialize_string_list(w, "words", s.dictionary.words);
    w.end_object();
    w.key("reader");
    write_reader(w, s.reader);
    w.end_object();
    return w.take();
}

// The folder has to exist before the file can be written into it. If it cannot be made, the
// failure names the folder and nothing is written.
IoResult save_settings(const Settings& s, const fs::path& dir) {
    if (const std::error_code ec = create_private_directories(dir))
        return IoResult::failure(dir.string() + ": " + ec.message(), ec);
    return write_file_atomic(settings_file(dir), serialize_settings(s));
}

IoResult save_settings(const Settings& s) { return save_settings(s, data_dir()); }

fs::path sibling_settings_file(const std::optional<fs::path>& roaming_app_data) {
    return roaming_app_data.value_or(fs::path()) / "pl.qorv.varnel" / "settings.json";
}

// A file that parses is returned as it is, without being written back. Every other case runs
// through to the end, with load.error holding the read or the parse error.
SettingsLoad load_settings(const fs::path& dir, const std::optional<fs::path>& roaming_app_data) {
    SettingsLoad load;
    const fs::path file = settings_file(dir);
    const FileRead read = read_whole_file(file);
    if (read.ok) {
        auto parsed = deserialize_settings(read.bytes);
        if (parsed) {
            load.settings = std::move(*parsed.value);
            load.from_file = true;
            return load;
        }
        load.error = std::move(parsed.error);
    } else {
        load.error = read.error;
    }
    // A missing file is an ordinary first start and has nothing to keep. The copy must be made
    // before the save below, which replaces the same file.
    if (read.exists) keep_broken_copy(file, read, load.error, "the default settings");

    load.settings = default_settings();
    const FileRead sibling = read_whole_file(sibling_settings_file(roaming_app_data));
    // The sibling's file is only a bonus: if it cannot be read or parsed, the default reader block
    // set above stays, and load.error is not touched.
    if (sibling.ok) {
        auto reader = deserialize_reader_settings(sibling.bytes);
        if (reader) load.settings.reader = std::move(*reader.value);
    }
    save_settings(load.settings, dir);  // a failure leaves the in-memory record in use
    return load;
}

}  // namespace qorv
