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
    (void)create_private_directories(dir);  // a folder that cannot be made fails the write
    return write_file_atomic(history_file(dir), serialize_history(entries));
}

IoResult save_history(std::span<const Entry> entries) { return save_history(entries, data_dir()); }

namespace {

// Where the `n`th element of the list that `text` holds ends (just past it); npos when the
// text holds no more than `n` elements or is not a list. Strings are skipped whole, so a brace
// or bracket in a text does not count.
std::size_t end_of_element(std::string_view text, std::size_t n) {
    std::size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || text[i] != '[' || n == 0) return std::string_view::npos;
    int depth = 0;
    std::size_t done = 0;
    bool in_string = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 1 && ++done == n) {
                // More must follow for a head to be worth reading apart.
                const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
                return next != std::string_view::npos && text[next] == ',' ? i + 1
                                                                           : std::string_view::npos;
            }
            if (depth <= 0) return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

std::vector<Entry> history_of(const fs::path& file, const FileRead& read) {
    std::string why = read.error;
    if (read.ok) {
        auto parsed = deserialize_history(read.bytes);
        if (parsed) return std::move(*parsed.value);
        why = std::move(parsed.error);
    }
    if (read.exists) keep_broken_copy(file, read, why, "an empty history");
    return {};
}

}  // namespace

json::Parsed<std::vector<Entry>> deserialize_history_head(std::string_view text, std::size_t n) {
    const std::size_t end = end_of_element(text, n);
    if (end == std::string_view::npos) return deserialize_history(text);
    std::string head(text.substr(0, end));
    head += ']';
    return deserialize_history(head);
}

std::vector<Entry> load_history_paged(const fs::path& dir, std::size_t first,
                                      const std::function<void(std::vector<Entry>)>& head) {
    const fs::path file = history_file(dir);
    const FileRead read = read_whole_file(file);
    if (read.ok && head && end_of_element(read.bytes, first) != std::string_view::npos) {
        auto parsed = deserialize_history_head(read.bytes, first);
        if (parsed) head(std::move(*parsed.value));
    }
    return history_of(file, read);
}

std::vector<Entry> load_history(const fs::path& dir) {
    const fs::path file = history_file(dir);
    return history_of(file, read_whole_file(file));
}

}  // namespace qorv
