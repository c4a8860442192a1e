#pragma once
// A small owner of PCRE2 patterns (not named regex.h: that would hide the system <regex.h>
// from every user of this library). Every pattern is compiled for UTF-8 with Unicode classes,
// and the word and space classes follow unicode.h: `\b`, `\B`, `\w`, `\W`, `\s` and `\S` are
// rewritten before compiling so that word characters are letters, marks, decimal digits and
// connector punctuation, and white space is the White_Space property (PCRE2's own `\w` leaves
// marks and most connector punctuation out). Inside a character class `\w`, `\s` and `\S` are
// rewritten too, `\W` keeps PCRE2's meaning. `\d` is any decimal digit.
//
// Further rules: `.` stops only at a line feed; without multi-line `$` matches only at the very
// end; with it `^` and `$` match around every line feed. Ill-formed UTF-8 in a subject never
// matches anything and is copied through by the replace functions.
//
// A compiled `Regex` is read-only and may be shared between threads; matching state is per call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct pcre2_real_code_8;

namespace regex {

enum Option : uint32_t {
    kCaseless = 1u << 0,     // Unicode simple case folding
    kMultiline = 1u << 1,    // as (?m)
    kDotAll = 1u << 2,       // as (?s)
    kPcreClasses = 1u << 3,  // keep PCRE2's own \b \w \s (no rewriting)
};

struct Error {
    std::string message;
    std::size_t offset = 0;  // in the pattern as given
};

// One match: byte spans of the whole match (group 0) and of each capture group.
class Match {
  public:
    std::string_view subject() const { return subject_; }
    std::size_t start(std::size_t group = 0) const;
    std::size_t end(std::size_t group = 0) const;
    // Whether the group took part in the match.
    bool matched(std::size_t group) const;
    // The group's text; empty when it took no part or does not exist.
    std::string_view group(std::size_t group) const;
    std::string_view str() const { return group(0); }
    // Number of groups including group 0.
    std::size_t size() const { return spans_.size() / 2; }

  private:
    friend class Regex;
    void set(std::string_view subject, const std::size_t* spans, std::size_t pairs) {
        subject_ = subject;
        spans_.assign(spans, spans + 2 * pairs);
    }
    std::string_view subject_;
    std::vector<std::size_t> spans_;
};

class Regex {
  public:
    // Compiles `pattern`; the error names PCRE2's reason and the offset.
    static std::variant<Regex, Error> compile(std::string_view pattern, uint32_t options = 0);
    // For the program's own fixed patterns: a pattern that does not compile is a programming
    // fault, so this logs it and aborts.
    static Regex fixed(std::string_view pattern, uint32_t options = 0);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // Number of capture groups, without group 0.
    std::size_t group_count() const;

    std::optional<Match> find(std::string_view subject, std::size_t start = 0) const;
    bool is_match(std::string_view subject) const { return find(subject).has_value(); }

    // Calls `f` for every non-overlapping match from left to right; the scan resumes at the end
    // of each match (an empty match moves on by one character). `f` returns false to stop.
    void for_each_match(std::string_view subject, const std::function<bool(const Match&)>& f) const;

    // Replaces every non-overlapping match with what `f` appends to `out`.
    std::string replace_all(std::string_view subject,
                            const std::function<void(const Match&, std::string& out)>& f) const;
    // Replaces every match with a template: "$1" or "${1}" is group 1 (empty when unset),
    // "$$" is one dollar sign, everything else is copied.
    std::string replace_all(std::string_view subject, std::string_view tmpl) const;
    // Replaces every match with `text` taken literally.
    std::string replace_all_literal(std::string_view subject, std::string_view text) const;

  private:
    struct Code;
    explicit Regex(std::unique_ptr<Code> code);
    std::unique_ptr<Code> code_;
};

// Appends `tmpl` expanded for `m` (rules as for Regex::replace_all with a template).
void append_expanded(const Match& m, std::string_view tmpl, std::string& out);

// Backslash-escapes every ASCII character that is not a letter or a digit, so the text
// matches only itself.
std::string escape(std::string_view literal);

// The pattern that PCRE2 receives for `pattern` (the class rewriting above).
std::string rewrite_classes(std::string_view pattern);

}  // namespace regex
