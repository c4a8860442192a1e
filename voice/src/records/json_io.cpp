/*
 * Reads JSON straight into typed values, without a tree in between, and writes it in a layout of
 * its own. Reader::parse() checks the text and runs nlohmann's SAX parser over it; SaxAdapter
 * turns each callback into an Event with byte offsets, and Reader::on_event() hands that to the
 * root call or to the topmost Frame. A false from any handler stops the parse, with the reason and
 * position left in error_. The offsets rest on two shared counters, `consumed`, which the input
 * iterator advances, and `prev_end`, which on_event() moves after each accepted event. Writer is
 * independent of all this and needs its calls in document order.
 */
#include "records/json_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "unicode.h"

namespace qorv::json {
namespace {

// Nesting at which reading gives up; the outermost value is level 1.
constexpr std::size_t kDepthLimit = 128;

// Hands the parser one byte at a time and counts what it took.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    // Copies share the counter through the pointer, so it keeps counting whichever copy the parser
    // advances. The counter must outlive them all.
    CountingIterator(const char* p, std::size_t* count) : p_(p), count_(count) {}
    const char& operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        // The end iterator has no counter.
        if (count_) ++*count_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        // Goes through the prefix form, so the step is counted exactly once.
        ++*this;
        return old;
    }
    // Position alone decides; the counter is left out because the end iterator has none and would
    // otherwise never equal the first.
    bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
    bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

  private:
    const char* p_ = nullptr;
    std::size_t* count_ = nullptr;
};

// Exactly the four blanks JSON allows. std::isspace would also accept form feed and vertical tab.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
}

// Start of the token after `from`: blanks and at most one separator lie between two events.
std::size_t token_start(std::string_view t, std::size_t from) {
    // In `{"a": 12}` the key ends at offset 4, where the colon stands; the colon and the blank
    // after it are passed and the result is 6, the first digit.
    std::size_t i = skip_space(t, from);
    if (i < t.size() && (t[i] == ',' || t[i] == ':')) i = skip_space(t, i + 1);
    return i;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of the number token that starts at `i` (the parser reads one byte beyond a number).
std::size_t number_end(std::string_view t, std::size_t i) {
    // Finds the extent only and does not validate: "1e" or "2." is walked to its end as well.
    // Whether the token is a proper number is left to beyond_double() and the parser.
    if (i < t.size() && t[i] == '-') ++i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    return i;
}

// The parser refuses a number beyond the double range outright, whatever the handler says; a
// float member is to read it as infinite. Such a token is handed to the parser as a finite number
// of the same sign and length that is still beyond the 32-bit float range ("1e0039"), so every
// offset stays as it is.
struct NumberToken {
    // Byte offsets into the whole text, with `end` one past the last byte.
    std::size_t start = 0;
    std::size_t end = 0;
};

// The exponent of the token's leading digit (1 for "12.5", -2 for "0.012", 4 for "1e4"),
// saturated; enough to tell an overflow from an underflow.
long long decimal_order(std::string_view t) {
    // Reads t[0] unchecked, so the token must not be empty.
    std::size_t i = t[0] == '-' ? 1 : 0;
    long long order = 0;
    bool seen_digit = false;
    for (; i < t.size() && is_digit(t[i]); ++i) {
        // Zeros before the first significant digit do not count; every digit after it raises the
        // order by one. "12.5" gives 1 and "0" leaves 0.
        if (t[i] != '0' || seen_digit) {
            if (seen_digit) ++order;
            seen_digit = true;
        }
    }
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && is_digit(t[i]); ++i) {
            // Once a significant digit has been seen, further decimals cannot change the order.
            // For "0.012" the places 0 and 1 each take one off, giving -2, and the 2 is ignored.
            if (seen_digit) continue;
            --order;
            if (t[i] != '0') seen_digit = true;
        }
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        long long exp = 0;
        // The cap is applied at each digit, so exp * 10 stays far below the 64-bit limit however
        // long the exponent is.
        for (; i < t.size() && is_digit(t[i]); ++i)
            exp = std::min(exp * 10 + (t[i] - '0'), 1LL << 40);
        order += negative ? -exp : exp;
    }
    return order;
}

// True when `t` is a complete JSON number whose value lies beyond the double range.
bool beyond_double(std::string_view t) {
    std::size_t i = t[0] == '-' ? 1 : 0;
    // Steps over a run of digits and reports whether there was at least one.
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        return i > from;
    };
    // An incomplete token such as "1e" yields false, so it reaches the parser unchanged and is
    // reported there as a syntax error.
    if (!digits()) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    double v = 0;
    // from_chars reports the same error for too large and too small. "1e400" has order 400 and
    // counts as an overflow; "1e-400" has order -400 and is left for the parser to read as zero.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // Out of range is an overflow or an underflow; the latter reads as zero.
    return r.ec == std::errc::result_out_of_range && decimal_order(t) > 0;
}

// The number tokens (outside strings) beyond the double range.
std::vector<NumberToken> overflowing_numbers(std::string_view t) {
    std::vector<NumberToken> out;
    for (std::size_t i = 0; i < t.size();) {
        // Strings are stepped over whole, so digits inside one are not altered. A backslash takes
        // the next byte with it, which keeps an escaped quote from ending the string early.
        if (t[i] == '"') {
            for (++i; i < t.size() && t[i] != '"'; ++i)
                if (t[i] == '\\') ++i;
            ++i;
        } else if (t[i] == '-' || is_digit(t[i])) {
            // At least one byte is taken, so beyond_double() gets a non-empty token and the loop
            // moves on.
            const std::size_t end = std::max(number_end(t, i), i + 1);
            // Tokens are collected from left to right; Reader::overflows_at() relies on this
            // ascending order.
            if (beyond_double(t.substr(i, end - i))) out.push_back({i, end});
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

// "1e0039" or "-1e039": finite, beyond the float range, as long as the token it stands for (a
// token beyond the double range has at least five bytes, six with its sign).
void put_finite_stand_in(std::string& text, const NumberToken& n) {
    std::string stand_in = text[n.start] == '-' ? "-1e" : "1e";
    // Fills up to the old length, with 2 bytes kept for "39". "1e400" has 5 bytes: 5 - 2 - 2 = 1
    // zero, giving "1e039". For "-1e400" it is 6 - 3 - 2 = 1, giving "-1e039". A token shorter
    // than the stated minimum would make this unsigned count wrap around.
    stand_in.append(n.end - n.start - stand_in.size() - 2, '0');
    stand_in += "39";
    // Since the length is unchanged, the offsets of tokens further on stay valid while several are
    // replaced in turn.
    text.replace(n.start, n.end - n.start, stand_in);
}

// The handler nlohmann's parser calls. It holds no state beyond the Reader reference; each
// callback builds an Event and returns what Reader::on_event() says, and false ends the parse at
// once without a call to parse_error(), so the handler's own message stays in place.
class SaxAdapter {
  public:
    using json = nlohmann::json;
    explicit SaxAdapter(Reader& r) : r_(r) {}

    bool null() { return simple(Kind::Null); }
    bool boolean(bool v) {
        Event e = token(Kind::Bool);
        e.boolean = v;
        return r_.on_event(e);
    }
    bool number_integer(json::number_integer_t v) {
        // The parser reports integers with a minus sign here and the others through
        // number_unsigned(). Together with the "-0" case below, this means that an event of
        // Kind::Integer is below zero.
        Event e = number(Kind::Integer);
        // "-0" is a float for our purposes: it has no integer value of its own sign.
        if (v == 0 && e.start < r_.text().size() && r_.text()[e.start] == '-') {
            e.kind = Kind::Float;
            e.number = -0.0;
        } else {
            e.integer = v;
        }
        return r_.on_event(e);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        Event e = number(Kind::Unsigned);
        e.unsigned_integer = v;
        return r_.on_event(e);
    }
    bool number_float(json::number_float_t v, const json::string_t&) {
        // Integers that do not fit in 64 bits also arrive here, because the parser falls back to a
        // double for them. 18446744073709551616 is therefore a Float and does not read as a u64.
        Event e = number(Kind::Float);
        e.number = v;
        if (r_.overflows_at(e.start)) {
            e.overflow = true;
            e.number = v < 0 ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
        }
        return r_.on_event(e);
    }
    bool string(json::string_t& v) {
        Event e = token(Kind::String);
        // Points into the parser's own buffer: usable during this callback only, and a handler may
        // move the text out.
        e.text = &v;
        return r_.on_event(e);
    }
    // JSON text has no binary values; only nlohmann's binary formats produce them.
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return bracket(Kind::BeginObject); }
    bool key(json::string_t& v) {
        Event e = token(Kind::Key);
        e.text = &v;
        return r_.on_event(e);
    }
    bool end_object() { return bracket(Kind::EndObject); }
    bool start_array(std::size_t) { return bracket(Kind::BeginArray); }
    bool end_array() { return bracket(Kind::EndArray); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        r_.on_syntax_error(position, ex.what());
        return false;
    }

  private:
    Event token(Kind k) {
        Event e;
        e.kind = k;
        // The parser gives no start offsets, so the start is found by walking on from the end of
        // the previous event.
        e.start = token_start(r_.text(), r_.prev_end);
        // Right for strings, keys and literals, since the parser stops reading at their last byte.
        e.end = r_.consumed;
        return e;
    }
    Event number(Kind k) {
        Event e;
        e.kind = k;
        e.start = token_start(r_.text(), r_.prev_end);
        // `consumed` is no use here, as the parser has to read the byte after a number to know
        // that it ended. In `[12]` it is already 4 when 12 is reported, while the number ends at
        // 3.
        e.end = number_end(r_.text(), e.start);
        return e;
    }
    bool bracket(Kind k) {
        Event e;
        e.kind = k;
        // Holds after a number too. In `[12]` the closing bracket was counted while the number was
        // read and is not counted again, so `consumed` is still 4 and the bracket starts at 3.
        e.start = r_.consumed - 1;
        e.end = r_.consumed;
        return r_.on_event(e);
    }
    bool simple(Kind k) {
        Event e = token(k);
        return r_.on_event(e);
    }

    Reader& r_;
};

// Rust-like display of a float found where something else was expected: shortest digits,
// never an exponent, and always a decimal point.
std::string display_double(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation can be long: the largest double has 309 digits, and the tiniest ones need
    // well over 300 zeros after the point. 400 bytes hold either, sign included.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    // A whole value such as 3 comes out of to_chars without a point; it becomes "3.0", so the
    // message cannot be mistaken for one about an integer.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string debug_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
                    out += "\\u{" + std::string(buf, r.ptr) + "}";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Float conversion as a float member takes it: nearest value, out-of-range magnitudes infinite.
float to_f32(double v) {
    // The bound lies halfway between the largest float and 2^128. Anything below it rounds to a
    // finite float, so 3.4028235e38 stays the largest float while 3.5e38 becomes infinite. The
    // check comes before the cast because converting a double outside the float range is
    // undefined.
    if (std::isfinite(v) && std::fabs(v) >= 0x1.ffffffp127)
        return v < 0 ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

}  // namespace

// ---- reader ----

bool Reader::parse() {
    // Done on the whole text first, so later steps and messages can take valid UTF-8 for granted.
    if (!unicode::is_valid_utf8(text_)) {
        error_ = "stream did not contain valid UTF-8";
        return false;
    }
    // nlohmann would skip a byte order mark silently; here it is an error at column 1.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") return fail_at("expected value", 1);
    SaxAdapter sax(*this);
    consumed = 0;
    prev_end = 0;
    // The parser reads a copy with finite stand-ins when some number lies beyond the double
    // range; of the same length, so the offsets into `text_` hold.
    std::string finite;
    std::string_view input = text_;
    const std::vector<NumberToken> huge = overflowing_numbers(text_);
    if (!huge.empty()) {
        finite = std::string(text_);
        for (const NumberToken& n : huge) {
            put_finite_stand_in(finite, n);
            // Offsets are recorded in text order, ready for the binary search in overflows_at().
            overflows_.push_back(n.start);
        }
        // The view is switched only after all replacements. `finite` is declared outside this
        // block because the parser reads from it below.
        input = finite;
    }
    // Just the first iterator gets the counter, since it is the one that moves.
    CountingIterator first(input.data(), &consumed);
    CountingIterator last(input.data() + input.size(), nullptr);
    const bool ok = nlohmann::json::sax_parse(first, last, &sax);
    // Covers a parse that stopped without any handler leaving a message, so a failure always has a
    // text.
    if (!ok && error_.empty()) error_ = "unreadable JSON";
    return ok && error_.empty();
}

bool Reader::on_event(Event& e) {
    bool ok;
    if (frames_.empty()) {
        // Without an open frame the event belongs to the root value; its reader may push a frame
        // for what follows.
        ok = root_call_(root_ctx_, *this, e);
    } else {
        // The frame may push a child while it handles the event. That can move the owning pointers
        // but not the frame itself, so `top` stays valid.
        Frame* top = frames_.back().get();
        const Frame::Status st = top->on_event(*this, e);
        ok = st != Frame::Status::Failed;
        // Removes whatever is on top now, so a frame that answers Done must not have pushed a
        // child during the same event.
        if (st == Frame::Status::Done) frames_.pop_back();
    }
    if (!ok) return false;
    if (e.kind == Kind::BeginObject || e.kind == Kind::BeginArray) {
        // 127 nested brackets are accepted and the 128th fails. The count covers skipped values as
        // well, since every bracket passes through here.
        if (++depth_ >= kDepthLimit) return fail_at("recursion limit exceeded", e.start + 1);
    } else if (e.kind == Kind::EndObject || e.kind == Kind::EndArray) {
        --depth_;
    }
    // Moved only once the event is accepted; token_start() looks for the next token from here.
    prev_end = e.end;
    // True for a root scalar or the root's closing bracket. From then on a syntax error can only
    // concern text after the value, which on_syntax_error() uses.
    if (frames_.empty() && depth_ == 0 && e.kind != Kind::Key) {
        root_done_ = true;
        root_end_ = e.end;
    }
    return true;
}

void Reader::on_syntax_error(std::size_t position, const std::string& what) {
    if (root_done_) {
        // For `{} x` the root ends at 2 and the next non-blank byte is at 3, so offset 4 is passed
        // and column 4 is reported, counted from 1.
        const std::size_t t = skip_space(text_, root_end_);
        fail_at("trailing characters", t + 1);
        return;
    }
    // nlohmann's text is "[json.exception.parse_error.101] parse error at line 1, column 2:
    // <what went wrong>"; keep what went wrong and add our own position.
    std::string_view message = what;
    // Each prefix is cut only when it is found in the expected form; any other wording of the
    // library is kept whole rather than cut in the wrong place.
    if (message.starts_with("[json.exception.")) {
        const auto close = message.find("] ");
        if (close != std::string_view::npos) message.remove_prefix(close + 2);
    }
    if (message.starts_with("parse error")) {
        const auto colon = message.find(": ");
        if (colon != std::string_view::npos) message.remove_prefix(colon + 2);
    }
    // The parser's own count leaves out the byte it read beyond a number.
    fail_at(std::string(message), position);
}

bool Reader::fail_at(std::string message, std::size_t offset) {
    // `offset` counts the bytes up to and including the one to point at, so the byte at index 3 is
    // passed as 4. It is capped at the text's length for errors at the end of input.
    const std::size_t i = std::min(offset, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < i; ++k)
        if (text_[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    error_ = std::move(message) + " at line " + std::to_string(line) + " column " +
             std::to_string(i - line_start);
    // Always false, so a handler can report and stop with a single `return r.fail_...`.
    return false;
}

std::string Reader::describe(const Event& e) {
    switch (e.kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return e.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Integer:
            return "integer `" + std::to_string(e.integer) + "`";
        case Kind::Unsigned:
            return "integer `" + std::to_string(e.unsigned_integer) + "`";
        case Kind::Float:
            return "floating point `" + display_double(e.number) + "`";
        case Kind::String:
            // Needs the text still in place, so a type error must be raised before anything moves
            // the string out of the event.
            return "string " + debug_string(*e.text);
        case Kind::BeginObject:
            return "map";
        case Kind::BeginArray:
            return "sequence";
        default:
            return "value";
    }
}

bool Reader::overflows_at(std::size_t offset) const {
    return std::binary_search(overflows_.begin(), overflows_.end(), offset);
}

bool Reader::fail_type(const Event& found, std::string_view expected) {
    if (found.overflow) {
        return fail_at("number overflow parsing '" +
                           std::string(text_.substr(found.start, found.end - found.start)) + "'",
                       found.end);
    }
    // A scalar has been read when the mismatch shows; a bracket has not.
    const bool bracket = found.kind == Kind::BeginObject || found.kind == Kind::BeginArray;
    return fail_at("invalid type: " + describe(found) + ", expected " + std::string(expected),
                   bracket ? found.start : found.end);
}

bool Reader::fail_integer_range(const Event& found, std::string_view type) {
    return fail_at("invalid value: " + describe(found) + ", expected " + std::string(type),
                   found.end);
}

bool Reader::fail_missing(const Event& end, std::string_view key) {
    return fail_at("missing field `" + std::string(key) + "`", end.start);
}

bool Reader::fail_duplicate(const Event& key, std::string_view name) {
    return fail_at("duplicate field `" + std::string(name) + "`", key.end);
}

bool Reader::fail_length(const Event& end, std::size_t given, std::string_view expected) {
    // Points just before the closing bracket, because the length is known to be wrong only when
    // the list ends.
    return fail_at(
        "invalid length " + std::to_string(given) + ", expected " + std::string(expected),
        end.start);
}

bool Reader::fail_trailing(const Event& extra) {
    // The added 1 makes the column that of the first byte of the surplus value.
    return fail_at("trailing characters", extra.start + 1);
}

// ---- scalar values ----

bool Value<bool>::read(Reader& r, Event& e, bool& out) {
    if (e.kind != Kind::Bool) return r.fail_type(e, "a boolean");
    out = e.boolean;
    return true;
}

namespace {
template <class I>
bool read_integer(Reader& r, Event& e, I& out, std::string_view type) {
    if (e.kind == Kind::Unsigned) {
        // The largest value of a signed type is positive, so it can be compared as unsigned
        // without a change of value. For i32, 2147483647 passes and 2147483648 is out of range.
        if (e.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
            return r.fail_integer_range(e, type);
        out = static_cast<I>(e.unsigned_integer);
        return true;
    }
    if (e.kind == Kind::Integer) {
        // A Kind::Integer event is below zero, so no unsigned type can hold it; the message is
        // about the range, not the type.
        if constexpr (std::is_unsigned_v<I>) {
            return r.fail_integer_range(e, type);
        } else {
            if (e.integer < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                e.integer > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                return r.fail_integer_range(e, type);
            out = static_cast<I>(e.integer);
            return true;
        }
    }
    // Floats are not converted even when whole: 3.0 for a u32 fails as an invalid type. "-0" ends
    // here too, as a Float.
    return r.fail_type(e, type);
}
}  // namespace

bool Value<std::int32_t>::read(Reader& r, Event& e, std::int32_t& out) {
    return read_integer(r, e, out, "i32");
}
bool Value<std::uint32_t>::read(Reader& r, Event& e, std::uint32_t& out) {
    return read_integer(r, e, out, "u32");
}
bool Value<std::uint64_t>::read(Reader& r, Event& e, std::uint64_t& out) {
    return read_integer(r, e, out, "u64");
}

bool Value<float>::read(Reader& r, Event& e, float& out) {
    // All three number kinds are accepted, so 5, -5 and 5.0 all read, and numbers beyond the float
    // range become infinite. null is refused, which matters to whoever writes a non-finite float.
    switch (e.kind) {
        case Kind::Unsigned:
            out = to_f32(static_cast<double>(e.unsigned_integer));
            return true;
        case Kind::Integer:
            out = to_f32(static_cast<double>(e.integer));
            return true;
        case Kind::Float:
            out = to_f32(e.number);
            return true;
        default:
            return r.fail_type(e, "f32");
    }
}

bool Value<std::string>::read(Reader& r, Event& e, std::string& out) {
    if (e.kind != Kind::String) return r.fail_type(e, "a string");
    // Takes the parser's buffer instead of copying it; the event's text must not be used
    // afterwards.
    out = std::move(*e.text);
    return true;
}

namespace {
// Follows an unknown value to its closing bracket.
class SkipFrame final : public Frame {
  public:
    Status on_event(Reader&, Event& e) override {
        if (e.kind == Kind::BeginObject || e.kind == Kind::BeginArray) {
            ++depth_;
        } else if (e.kind == Kind::EndObject || e.kind == Kind::EndArray) {
            // The opening bracket was handled before this frame was pushed, so depth 0 means
            // directly inside the skipped value. For `[1,[2]]` the inner bracket raises the depth
            // to 1, its end brings it back to 0, and the last bracket finds 0 and finishes. The
            // wrap below zero at that point is harmless, as the frame is removed.
            if (depth_-- == 0) return Status::Done;
        }
        return Status::More;
    }

  private:
    std::size_t depth_ = 0;
};
}  // namespace

bool Value<Ignored>::read(Reader& r, Event& e, Ignored&) {
    // A scalar is complete with this one event and needs no frame.
    if (e.kind == Kind::BeginObject || e.kind == Kind::BeginArray)
        r.push(std::make_unique<SkipFrame>());
    return true;
}

// ---- writer ----

std::string format_f32(float value) {
    // JSON has no notation for NaN or infinity. Value<float>::read() refuses null, so a caller
    // that wants the file to read back has to replace such a value beforehand, as
    // serialize_history() does.
    if (!std::isfinite(value)) return "null";
    if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    // Shortest round-trip digits as d.ddde±XX; the layout is ours.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    // The bare digits without the point; together with the exponent they carry the whole value,
    // and the point is placed anew below.
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exp = 0;
    // from_chars accepts a minus but not a plus, so the plus has to be stepped over.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0),
                    sci.data() + sci.size(), exp);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Plain notation for exponents from -6 to 12, otherwise an exponent without padding zeros:
    // 1e12 is "1000000000000.0", 1e13 is "1e+13" and 1.5e-7 is "1.5e-7".
    if (exp >= -6 && exp <= 12) {
        if (exp >= 0) {
            const auto int_len = static_cast<std::size_t>(exp) + 1;
            // 1200 has digits "12" and exponent 3, so 4 places stand before the point: two zeros
            // are added and ".0" follows, giving "1200.0". 1.5 has more digits than places and is
            // split by the other branch.
            if (digits.size() <= int_len) {
                out += digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        } else {
            // 0.05 has digit "5" and exponent -2, so one zero goes between the point and the
            // digit.
            out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exp < 0 ? "e-" : "e+";
        out += std::to_string(exp < 0 ? -exp : exp);
    }
    return out;
}

void append_quoted(std::string& out, std::string_view v) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : v) {
        // Unsigned, so that bytes of UTF-8 sequences are not negative and do not pass for control
        // characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void Writer::newline_indent(std::size_t level) {
    out_ += '\n';
    out_.append(level * 2, ' ');
}

void Writer::before_value() {
    // A value after a key takes no comma or indentation, because key() has already written both
    // and counted the member.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // `counts_` has one element per open object or array, holding how many items were written in
    // it. Empty means the root value, which needs no separator.
    if (counts_.empty()) return;
    // Reached for array elements; the count is raised even for the first one, so the next gets its
    // comma.
    if (counts_.back()++ > 0) out_ += ',';
    if (pretty_) newline_indent(counts_.size());
}

Writer& Writer::begin_object() {
    before_value();
    out_ += '{';
    counts_.push_back(0);
    return *this;
}

Writer& Writer::close(char bracket) {
    // Requires an open container, and the caller must pair begin and end correctly: the bracket is
    // written without a check of what was opened.
    const std::size_t n = counts_.back();
    counts_.pop_back();
    // The level was removed just before, so the bracket lines up with its parent's indentation. An
    // empty container skips the line break and stays "{}" or "[]".
    if (pretty_ && n > 0) newline_indent(counts_.size());
    out_ += bracket;
    return *this;
}

Writer& Writer::end_object() { return close('}'); }

Writer& Writer::begin_array() {
    before_value();
    out_ += '[';
    counts_.push_back(0);
    return *this;
}

Writer& Writer::end_array() { return close(']'); }

Writer& Writer::key(std::string_view name) {
    // Valid only inside an object. For {"a":1,"b":2} the first key finds a count of 0 and writes
    // no comma, while the second finds 1 and does.
    if (counts_.back()++ > 0) out_ += ',';
    if (pretty_) newline_indent(counts_.size());
    append_quoted(out_, name);
    out_ += pretty_ ? ": " : ":";
    // Tells before_value() that the next value belongs to this key. Exactly one value must follow
    // before the next key or the end of the object.
    after_key_ = true;
    return *this;
}

Writer& Writer::boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
    return *this;
}

namespace {
template <class I>
void append_integer(std::string& out, I v) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
}  // namespace

Writer& Writer::i64(std::int64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

Writer& Writer::u64(std::uint64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

Writer& Writer::f32(float v) {
    before_value();
    out_ += format_f32(v);
    return *this;
}

Writer& Writer::string(std::string_view v) {
    before_value();
    append_quoted(out_, v);
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

}  // namespace qorv::json
