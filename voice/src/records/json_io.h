#pragma once
// Strict JSON reading into records and the exact writer of our files.
//
// Reading runs nlohmann-json's SAX parser over the text, fed through an iterator that counts
// the bytes the parser has consumed, so every event knows where its token lies. The events go
// to a stack of frames (one per open record or list) that fill the records as they come, so
// the first problem in reading order is the one reported, with its line and column.
//
// A record type T takes part by specialising Schema<T> (name, fields, defaults).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qorv::json {

// Outcome of reading a whole text: the value, or the error text ("... at line L column C").
template <class T>
struct Parsed {
    std::optional<T> value;
    std::string error;

    explicit operator bool() const { return value.has_value(); }
};

enum class Kind : std::uint8_t {
    Null,
    Bool,
    Integer,   // negative integer
    Unsigned,  // non-negative integer
    Float,
    String,
    Key,
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
};

struct Event {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double number = 0.0;
    std::string* text = nullptr;  // String and Key; may be moved from
    std::size_t start = 0;        // byte offset of the token's first byte
    std::size_t end = 0;          // byte offset just after the token
    // A Float beyond the double range: `number` is infinite. A float member takes it, every
    // other value refuses it as the number overflow it is.
    bool overflow = false;
};

class Reader;

// An open record or list that takes the events up to its closing bracket.
class Frame {
  public:
    enum class Status { More, Done, Failed };
    virtual ~Frame() = default;
    virtual Status on_event(Reader& reader, Event& event) = 0;
};

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads the whole text as one value; `root(reader, event)` receives the value's first
    // event. Returns false with error() set when anything is wrong.
    template <class F>
    bool run(F& root) {
        root_ctx_ = &root;
        root_call_ = [](void* ctx, Reader& r, Event& e) { return (*static_cast<F*>(ctx))(r, e); };
        return parse();
    }

    const std::string& error() const { return error_; }
    std::string_view text() const { return text_; }

    void push(std::unique_ptr<Frame> frame) { frames_.push_back(std::move(frame)); }

    // Each sets the error text and returns false.
    bool fail_type(const Event& found, std::string_view expected);
    bool fail_integer_range(const Event& found, std::string_view type);
    bool fail_missing(const Event& end, std::string_view key);
    bool fail_duplicate(const Event& key, std::string_view name);
    bool fail_length(const Event& end, std::size_t given, std::string_view expected);
    bool fail_trailing(const Event& extra);
    // The problem showed after the first `offset` bytes of the text.
    bool fail_at(std::string message, std::size_t offset);

    // The unexpected value as the error texts name it: integer `5`, string "x", map...
    static std::string describe(const Event& e);

    // Called by the SAX adapter.
    bool on_event(Event& e);
    void on_syntax_error(std::size_t position, const std::string& what);
    std::size_t consumed = 0;  // bytes the parser has taken from the text
    std::size_t prev_end = 0;  // end of the previous token
    // True when the number token starting at `offset` lies beyond the double range.
    bool overflows_at(std::size_t offset) const;

  private:
    bool parse();

    std::string_view text_;
    std::string error_;
    std::vector<std::size_t> overflows_;  // starts of the number tokens beyond the double range
    std::vector<std::unique_ptr<Frame>> frames_;
    bool (*root_call_)(void*, Reader&, Event&) = nullptr;
    void* root_ctx_ = nullptr;
    std::size_t depth_ = 0;
    bool root_done_ = false;
    std::size_t root_end_ = 0;
};

// ---- values ----

template <class T>
struct Schema;  // specialised per record: name, fields(), init()

template <class T, class = void>
struct HasSchema : std::false_type {};
template <class T>
struct HasSchema<T, std::void_t<decltype(Schema<T>::name)>> : std::true_type {};

template <class V, class = void>
struct Value;  // Value<V>::read(reader, first event, out) starts reading one value into out

template <>
struct Value<bool> {
    static bool read(Reader& r, Event& e, bool& out);
};
template <>
struct Value<std::int32_t> {
    static bool read(Reader& r, Event& e, std::int32_t& out);
};
template <>
struct Value<std::uint32_t> {
    static bool read(Reader& r, Event& e, std::uint32_t& out);
};
template <>
struct Value<std::uint64_t> {
    static bool read(Reader& r, Event& e, std::uint64_t& out);
};
template <>
struct Value<float> {
    static bool read(Reader& r, Event& e, float& out);
};
template <>
struct Value<std::string> {
    static bool read(Reader& r, Event& e, std::string& out);
};

// A value that is checked for well-formedness only (a member the record does not know).
struct Ignored {};
template <>
struct Value<Ignored> {
    static bool read(Reader& r, Event& e, Ignored& out);
};

template <class V>
class ListFrame final : public Frame {
  public:
    explicit ListFrame(std::vector<V>& out) : out_(out) {}
    Status on_event(Reader& r, Event& e) override {
        if (e.kind == Kind::EndArray) return Status::Done;
        out_.emplace_back();
        return Value<V>::read(r, e, out_.back()) ? Status::More : Status::Failed;
    }

  private:
    std::vector<V>& out_;
};

template <class V>
struct Value<std::vector<V>> {
    static bool read(Reader& r, Event& e, std::vector<V>& out) {
        if (e.kind != Kind::BeginArray) return r.fail_type(e, "a sequence");
        out.clear();
        r.push(std::make_unique<ListFrame<V>>(out));
        return true;
    }
};

// ---- records ----

template <class T>
struct FieldDef {
    std::string_view key;
    bool required;
    bool (*read)(Reader&, Event&, T&);
};

template <class M>
struct MemberTraits;
template <class C, class V>
struct MemberTraits<V C::*> {
    using Class = C;
    using Type = V;
};

template <auto M>
bool read_member(Reader& r, Event& e, typename MemberTraits<decltype(M)>::Class& obj) {
    return Value<typename MemberTraits<decltype(M)>::Type>::read(r, e, obj.*M);
}

// One member read with the value reader of its type.
template <auto M>
constexpr FieldDef<typename MemberTraits<decltype(M)>::Class> field(std::string_view key,
                                                                    bool required) {
    return {key, required, &read_member<M>};
}

inline constexpr bool kRequired = true;
inline constexpr bool kOptional = false;

// Reads a record from its object form or its array form (values in field order).
template <class T>
class RecordFrame final : public Frame {
  public:
    RecordFrame(T& out, bool array_form) : out_(out), array_form_(array_form) {}

    Status on_event(Reader& r, Event& e) override {
        const auto fields = Schema<T>::fields();
        if (array_form_) {
            if (e.kind == Kind::EndArray) {
                for (std::size_t i = next_; i < fields.size(); ++i)
                    if (fields[i].required) {
                        r.fail_length(e, next_, length_text());
                        return Status::Failed;
                    }
                return Status::Done;
            }
            if (next_ >= fields.size()) {
                r.fail_trailing(e);
                return Status::Failed;
            }
            return fields[next_++].read(r, e, out_) ? Status::More : Status::Failed;
        }
        if (pending_ != kNone) {
            const int f = pending_;
            pending_ = kNone;
            if (f == kSkip) {
                Ignored ignored;
                return Value<Ignored>::read(r, e, ignored) ? Status::More : Status::Failed;
            }
            return fields[f].read(r, e, out_) ? Status::More : Status::Failed;
        }
        if (e.kind == Kind::Key) {
            pending_ = kSkip;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != *e.text) continue;
                if (seen_ & (std::uint64_t{1} << i)) {
                    r.fail_duplicate(e, fields[i].key);
                    return Status::Failed;
                }
                seen_ |= std::uint64_t{1} << i;
                pending_ = static_cast<int>(i);
                break;
            }
            return Status::More;
        }
        // End of the object: the first missing required member in field order fails.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !(seen_ & (std::uint64_t{1} << i))) {
                r.fail_missing(e, fields[i].key);
                return Status::Failed;
            }
        return Status::Done;
    }

    static std::string length_text() {
        return "struct " + std::string(Schema<T>::name) + " with " +
               std::to_string(Schema<T>::fields().size()) + " elements";
    }

  private:
    static constexpr int kNone = -1;
    static constexpr int kSkip = -2;
    T& out_;
    bool array_form_;
    std::size_t next_ = 0;
    int pending_ = kNone;
    std::uint64_t seen_ = 0;
};

template <class T>
struct Value<T, std::enable_if_t<HasSchema<T>::value>> {
    static bool read(Reader& r, Event& e, T& out) {
        if (e.kind != Kind::BeginObject && e.kind != Kind::BeginArray)
            return r.fail_type(e, "struct " + std::string(Schema<T>::name));
        Schema<T>::init(out);
        r.push(std::make_unique<RecordFrame<T>>(out, e.kind == Kind::BeginArray));
        return true;
    }
};

// Reads a whole text as one V (a record, or a list of records).
template <class V>
Parsed<V> read_text(std::string_view text) {
    Parsed<V> result;
    V value{};
    Reader reader(text);
    auto root = [&value](Reader& r, Event& e) { return Value<V>::read(r, e, value); };
    if (reader.run(root)) {
        result.value = std::move(value);
    } else {
        result.error = reader.error();
    }
    return result;
}

// ---- writing ----

// Shortest decimal text that reads back as the same 32-bit float ("1.0", "0.45", "1e+13");
// "null" for NaN and infinities.
std::string format_f32(float value);

// Builds the text of one JSON value, pretty (two-space indent, ": ") or compact.
class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) { out_.reserve(128); }

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view name);
    Writer& boolean(bool v);
    Writer& i64(std::int64_t v);
    Writer& u64(std::uint64_t v);
    Writer& f32(float v);
    Writer& string(std::string_view v);
    Writer& null();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();
    Writer& close(char bracket);
    void newline_indent(std::size_t level);

    bool pretty_;
    std::string out_;
    std::vector<std::size_t> counts_;  // members or elements written per open level
    bool after_key_ = false;
};

// Appends `v` as a JSON string with the escapes of our files.
void append_quoted(std::string& out, std::string_view v);

}  // namespace qorv::json
