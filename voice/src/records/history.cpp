#include "records/history.h"

#include <cmath>
#include <system_error>

#include "base/data_dir.h"

namespace qorv::json {
namespace {

// `wav`: a string, or null / absent for none.
bool read_wav(Reader& r, Event& e, Entry& out) {
    if (e.kind == Kind::Null) {
        out.wav.reset();
        return true;
    }
    if (e.kind != Kind::String) return r.fail_type(e, "a string");
    out.wav = std::move(*e.text);
    return true;
}

// `mode` and `ai`: null reads as the empty text.
template <std::string Entry::*M>
bool read_text_or_null(Reader& r, Event& e, Entry& out) {
    if (e.kind == Kind::Null) {
        (out.*M).clear();
        return true;
    }
    return Value<std::string>::read(r, e, out.*M);
}

constexpr FieldDef<Entry> kEntryFields[] = {
    field<&Entry::at>("at", kRequired),
    field<&Entry::raw>("raw", kRequired),
    field<&Entry::text>("text", kRequired),
    field<&Entry::fixes>("fixes", kRequired),
    field<&Entry::audio_secs>("audio_secs", kRequired),
    field<&Entry::asr_ms>("asr_ms", kRequired),
    {"wav", kOptional, &read_wav},
    {"mode", kOptional, &read_text_or_null<&Entry::mode>},
    {"ai", kOptional, &read_text_or_null<&Entry::ai>},
};

}  // namespace

std::span<const FieldDef<Entry>> Schema<Entry>::fields() { return kEntryFields; }
void Schema<Entry>::init(Entry& out) { out = Entry{}; }

}  // namespace qorv::json

namespace qorv {

namespace fs = std::filesystem;

std::string serialize_history(std::span<const Entry> entries) {
    json::Writer w(false);
    w.begin_array();
    for (const Entry& e : entries) {
        w.begin_object();
        w.key("at").u64(e.at);
        w.key("raw").string(e.raw);
        w.key("text").string(e.text);
        w.key("fixes").u64(e.fixes);
        // null would make the whole file unreadable, so a broken length is stored as 0.
        w.key("audio_secs").f32(std::isfinite(e.audio_secs) ? e.audio_secs : 0.0f);
        w.key("asr_ms").u64(e.asr_ms);
        w.key("wav");
        if (e.wav) {
            w.string(*e.wav);
        } else {
            w.null();
        }
        w.key("mode").string(e.mode);
        w.key("ai").string(e.ai);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

json::Parsed<std::vector<Entry>> deserialize_history(std::string_view text) {
    auto parsed = json::read_text<std::vector<Entry>>(text);
    if (parsed)
        for (Entry& e : *parsed.value)
            if (e.wav && !is_plain_file_name(*e.wav)) e.wav.reset();
    return parsed;
}

IoResult save_history(std::span<const Entry> entries, const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return write_file_atomic(history_file(dir), serialize_history(entries));
}

IoResult save_history(std::span<const Entry> entries) { return save_history(entries, data_dir()); }

std::vector<Entry> load_history(const fs::path& dir) {
    const fs::path file = history_file(dir);
    const FileRead read = read_whole_file(file);
    std::string why = read.error;
    if (read.ok) {
        auto parsed = deserialize_history(read.bytes);
        if (parsed) return std::move(*parsed.value);
        why = std::move(parsed.error);
    }
    if (read.exists) keep_broken_copy(file, read, why, "an empty history");
    return {};
}

}  // namespace qorv
