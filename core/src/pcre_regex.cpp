/*
 * Compiles UTF-8 patterns with PCRE2 and runs searches and replacements with them. A pattern has
 * its class escapes respelled, unless the options forbid it, and is then compiled and handed to
 * the JIT. Each search allocates its own match data and copies the offsets it finds into a Match,
 * so matching leaves the compiled pattern unchanged. Replacement is built on the match loop, with
 * a callback that appends the new text. A Match keeps only a view of its subject, so that text
 * must outlive it.
 */
#include "pcre_regex.h"

#include <pcre2.h>

#include <cstdlib>

#include "log.h"

namespace regex {

namespace {

// Has no brackets, so that it can be put into a class that is already open: `[\w-]` becomes
// `[\p{L}\p{M}\p{Nd}\p{Pc}-]`.
constexpr std::string_view kWord = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kWordClass = "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]";
// Two zero-width alternatives: a word character behind and none ahead, or none behind and one
// ahead. The negative lookarounds also hold at the ends of the subject, so `\bkot\b` matches the
// whole text "kot".
constexpr std::string_view kBoundary =
    "(?:(?<=[\\p{L}\\p{M}\\p{Nd}\\p{Pc}])(?![\\p{L}\\p{M}\\p{Nd}\\p{Pc}])"
    "|(?<![\\p{L}\\p{M}\\p{Nd}\\p{Pc}])(?=[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]))";
constexpr std::string_view kNotBoundary =
    "(?:(?<=[\\p{L}\\p{M}\\p{Nd}\\p{Pc}])(?=[\\p{L}\\p{M}\\p{Nd}\\p{Pc}])"
    "|(?<![\\p{L}\\p{M}\\p{Nd}\\p{Pc}])(?![\\p{L}\\p{M}\\p{Nd}\\p{Pc}]))";

// The Unicode spelling of the class escape `\e`, or nothing when it stays as it is. Inside a
// character class only the sets that can be listed there are spelled out.
std::string_view spelled_out(char e, bool in_class) {
    static const std::string not_word = "[^" + std::string(kWord) + "]";
    switch (e) {
        case 'b':
            // In a class `\b` means a backspace, so it is left for PCRE2 to read.
            return in_class ? std::string_view{} : kBoundary;
        case 'B':
            return in_class ? std::string_view{} : kNotBoundary;
        case 'w':
            return in_class ? kWord : kWordClass;
        case 'W':
            return in_class ? std::string_view{} : std::string_view(not_word);
        case 's':
            return "\\p{White_Space}";
        case 'S':
            return "\\P{White_Space}";
        default:
            return {};
    }
}

std::string pcre_message(int code) {
    PCRE2_UCHAR buf[256];
    int n = pcre2_get_error_message(code, buf, sizeof buf);
    if (n < 0) return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

// Makes one pass from left to right, with `in_class` as its state. `\w+[\s,]` comes out as
// `[\p{L}\p{M}\p{Nd}\p{Pc}]+[\p{White_Space},]`.
std::string rewrite_classes(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 16);
    bool in_class = false;
    std::size_t class_start = 0;  // offset just past "[" or "[^"
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        // An escape is consumed as a pair, so the `b` in `\\b` is not taken for a boundary and
        // `\[` does not open a class. A lone backslash at the end falls through and is copied.
        if (c == '\\' && i + 1 < p.size()) {
            char e = p[i + 1];
            if (e == 'Q') {  // \Q...\E is literal text
                std::size_t stop = p.find("\\E", i + 2);
                std::size_t to = stop == std::string_view::npos ? p.size() : stop + 2;
                out.append(p.substr(i, to - i));
                i = to - 1;
                continue;
            }
            if (std::string_view spelled = spelled_out(e, in_class); !spelled.empty()) {
                out += spelled;
                ++i;
                continue;
            }
            out += c;
            out += e;
            ++i;
            continue;
        }
        if (!in_class) {
            if (c == '[') {
                in_class = true;
                out += c;
                // The caret is consumed here so that `class_start` lies past it. In `[^]a]` it
                // becomes 2, and the `]` at 2 is taken as a member, not as the end.
                if (i + 1 < p.size() && p[i + 1] == '^') {
                    out += '^';
                    ++i;
                }
                class_start = i + 1;
                continue;
            }
            if (c == '(' && p.substr(i, 3) == "(?#") {  // comment
                std::size_t stop = p.find(')', i);
                std::size_t to = stop == std::string_view::npos ? p.size() : stop + 1;
                out.append(p.substr(i, to - i));
                i = to - 1;
                continue;
            }
            out += c;
            continue;
        }
        // In a class: "]" right after the opening is a literal; "[:name:]" is a POSIX set.
        if (c == ']' && i != class_start) {
            in_class = false;
        } else if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
            // Skipping past `:]` keeps the set's own bracket from closing the class: in
            // `[[:alpha:]\w]` the `\w` is still respelled as a member.
            std::size_t stop = p.find(":]", i + 2);
            if (stop != std::string_view::npos) {
                out.append(p.substr(i, stop + 2 - i));
                i = stop + 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

struct Regex::Code {
    pcre2_code* code = nullptr;
    uint32_t groups = 0;
    ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::unique_ptr<Code> code) : code_(std::move(code)) {}
// Defaulted here, where Code is complete, because unique_ptr needs the full type to delete it. A
// moved-from Regex has no code and must not be searched with.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::variant<Regex, Error> Regex::compile(std::string_view pattern, uint32_t options) {
    std::string source = (options & kPcreClasses) ? std::string(pattern) : rewrite_classes(pattern);
    // PCRE2_MATCH_INVALID_UTF lets a search go on past ill-formed bytes instead of failing on the
    // whole subject. PCRE2_ALT_CIRCUMFLEX makes multi-line `^` match after a line feed that ends
    // the subject too. PCRE2_NEVER_BACKSLASH_C rejects `\C`, which could split a character.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY |
                     PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C;
    if (options & kCaseless) flags |= PCRE2_CASELESS;
    if (options & kMultiline) flags |= PCRE2_MULTILINE;
    if (options & kDotAll) flags |= PCRE2_DOTALL;

    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    if (!ctx) return Error{"out of memory", 0};
    // Set explicitly, because PCRE2's default newline is chosen when the library is built, and
    // `.`, `^` and `$` depend on it.
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE err_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                     flags, &err, &err_offset, ctx);
    pcre2_compile_context_free(ctx);
    if (!code) {
        // The offset is in the rewritten pattern; it is exact when nothing was rewritten.
        std::size_t at = std::min<std::size_t>(err_offset, pattern.size());
        return Error{pcre_message(err) + " at offset " + std::to_string(at), at};
    }
    // Without JIT matching still works, only slower.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    auto c = std::make_unique<Code>();
    c->code = code;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &c->groups);
    return Regex(std::move(c));
}

Regex Regex::fixed(std::string_view pattern, uint32_t options) {
    auto r = compile(pattern, options);
    if (auto* e = std::get_if<Error>(&r)) {
        qlog::error("varnel_core::regex", "built-in pattern {} does not compile: {}", pattern,
                    e->message);
        std::abort();
    }
    return std::move(std::get<Regex>(r));
}

std::size_t Regex::group_count() const { return code_->groups; }

// Group g has its offsets at 2g and 2g + 1. For `(a)|(b)` on "b", group 1 is unset and yields 0,
// while group 2 really starts at 0; matched() tells them apart.
std::size_t Match::start(std::size_t g) const {
    return 2 * g < spans_.size() && spans_[2 * g] != PCRE2_UNSET ? spans_[2 * g] : 0;
}
std::size_t Match::end(std::size_t g) const {
    return 2 * g < spans_.size() && spans_[2 * g] != PCRE2_UNSET ? spans_[2 * g + 1] : 0;
}
bool Match::matched(std::size_t g) const {
    return 2 * g < spans_.size() && spans_[2 * g] != PCRE2_UNSET;
}
std::string_view Match::group(std::size_t g) const {
    if (!matched(g)) return {};
    return subject_.substr(spans_[2 * g], spans_[2 * g + 1] - spans_[2 * g]);
}

namespace {

struct MatchDataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// One match attempt. Returns >0 on a match, 0 on none, <0 on an engine error (logged).
int match_at(pcre2_code* code, std::string_view subject, std::size_t start, uint32_t opts,
             pcre2_match_data* data) {
    auto run = [&](uint32_t o) {
        return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                           start, o, data, nullptr);
    };
    int rc = run(opts);
    // The JIT's machine stack is small; the interpreter keeps its frames on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(opts | PCRE2_NO_JIT);
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    if (rc < 0) {
        qlog::warn("varnel_core::regex", "regex match stopped: {}", pcre_message(rc));
        return rc;
    }
    // rc == 0 means the ovector was too small, which cannot happen with data sized from the
    // pattern; treat it as a match anyway.
    return rc == 0 ? 1 : rc;
}

}  // namespace

// `start` may equal the length, since an empty match is possible there. The whole subject is
// passed on, so a lookbehind at `start` still sees the text before it. An engine error looks like
// no match to the caller.
std::optional<Match> Regex::find(std::string_view subject, std::size_t start) const {
    if (start > subject.size()) return std::nullopt;
    MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
    if (!data) return std::nullopt;
    if (match_at(code_->code, subject, start, 0, data.get()) <= 0) return std::nullopt;
    Match m;
    m.set(subject, pcre2_get_ovector_pointer(data.get()), pcre2_get_ovector_count(data.get()));
    return m;
}

void Regex::for_each_match(std::string_view subject,
                           const std::function<bool(const Match&)>& f) const {
    MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
    if (!data) return;
    const std::size_t n = subject.size();
    // Skips UTF-8 continuation bytes (10xxxxxx), so stepping over the two-byte "ż" adds 2.
    auto next_char = [&](std::size_t p) {
        ++p;
        while (p < n && (static_cast<unsigned char>(subject[p]) & 0xC0) == 0x80) ++p;
        return p;
    };
    Match m;
    std::size_t pos = 0;
    uint32_t opts = 0;
    // The end itself is tried too: `x*` on "ab" gives empty matches at 0, 1 and 2.
    while (pos <= n) {
        int rc = match_at(code_->code, subject, pos, opts, data.get());
        if (rc < 0) return;
        if (rc == 0) {
            if (opts == 0 || pos >= n) return;
            // No non-empty match where the empty one was: step over one character.
            opts = 0;
            pos = next_char(pos);
            continue;
        }
        m.set(subject, pcre2_get_ovector_pointer(data.get()), pcre2_get_ovector_count(data.get()));
        if (!f(m)) return;
        std::size_t s = m.start(), e = m.end();
        pos = e;
        // After an empty match the same position is tried again, but only for a non-empty match
        // that starts right there; a plain retry would find the empty one forever. `a*` on "baa"
        // gives an empty match at 0, then 1 to 3, then an empty one at 3.
        opts = e == s ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
}

// `last` is the end of the previous match. Replacing `\d+` in "a1b22" with "#" appends "a", "#",
// "b", "#". If the engine stops with an error, the rest of the subject is copied unchanged.
std::string Regex::replace_all(std::string_view subject,
                               const std::function<void(const Match&, std::string&)>& f) const {
    std::string out;
    out.reserve(subject.size());
    std::size_t last = 0;
    for_each_match(subject, [&](const Match& m) {
        std::size_t s = m.start(), e = m.end();
        out.append(subject.substr(last, s - last));
        f(m, out);
        last = e;
        return true;
    });
    out.append(subject.substr(last));
    return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view tmpl) const {
    return replace_all(subject,
                       [&](const Match& m, std::string& out) { append_expanded(m, tmpl, out); });
}

std::string Regex::replace_all_literal(std::string_view subject, std::string_view text) const {
    return replace_all(subject, [&](const Match&, std::string& out) { out.append(text); });
}

void append_expanded(const Match& m, std::string_view tmpl, std::string& out) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        char c = tmpl[i];
        if (c != '$' || i + 1 >= tmpl.size()) {
            out += c;
            continue;
        }
        char n = tmpl[i + 1];
        if (n == '$') {
            out += '$';
            ++i;
        } else if (is_digit(n)) {
            std::size_t j = i + 1, g = 0;
            // Takes as many digits as it can, so "$10" is group 10, while "${1}0" is group 1
            // followed by a zero. The limit on `g` prevents overflow; digits after it are copied
            // as text.
            while (j < tmpl.size() && is_digit(tmpl[j]) && g < 100000)
                g = g * 10 + (tmpl[j++] - '0');
            out.append(m.group(g));
            i = j - 1;
        } else if (n == '{') {
            std::size_t close = tmpl.find('}', i + 2);
            std::string_view inner = close == std::string_view::npos
                                         ? std::string_view{}
                                         : tmpl.substr(i + 2, close - i - 2);
            // At most five digits, so std::stoul cannot go out of range.
            bool digits = !inner.empty() && inner.size() < 6;
            for (char d : inner) digits = digits && is_digit(d);
            if (!digits) {
                out += c;
                continue;
            }
            out.append(m.group(static_cast<std::size_t>(std::stoul(std::string(inner)))));
            i = close;
        } else {
            out += c;
        }
    }
}

// Bytes from 0x80 up belong to multi-byte characters, which a backslash before each byte would
// break. Letters and digits stay bare because an escape such as `\d` has a meaning of its own.
// "np." becomes "np\.".
std::string escape(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    for (char c : literal) {
        auto u = static_cast<unsigned char>(c);
        bool alnum = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (u < 0x80 && !alnum) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace regex
