#pragma once
// Unicode helpers over UTF-8 strings, backed by ICU: the one place that decides what a letter, a
// digit, white space or the lower-case form of a text is, so every module agrees.
//
// Ill-formed UTF-8 never fails: decoding yields U+FFFD for each ill-formed sequence (its
// maximal subpart), case mapping copies such bytes through unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace unicode {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point that starts at byte `pos` and moves `pos` past it. An ill-formed
// sequence gives U+FFFD and moves past its maximal subpart. `pos` must be < s.size().
char32_t next_code_point(std::string_view s, std::size_t& pos);

// Decodes the code point that ends just before byte `pos` and moves `pos` back to its start.
// `pos` must be > 0.
char32_t prev_code_point(std::string_view s, std::size_t& pos);

// Appends `cp` as UTF-8 (a surrogate or a value past U+10FFFF is written as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s);
// `s` with each ill-formed byte replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);
// Number of code points (each ill-formed sequence counts as one).
std::size_t code_point_count(std::string_view s);
// The first `n` code points of `s` (all of it when shorter); never cuts a sequence apart.
std::string_view prefix_code_points(std::string_view s, std::size_t n);

// Iterates code points: `for (auto [offset, cp] : unicode::code_points(text))`.
struct CodePoint {
    std::size_t offset;  // byte offset of the first byte
    char32_t value;
};
class CodePointRange {
  public:
    class iterator {
      public:
        iterator(std::string_view s, std::size_t pos) : s_(s), pos_(pos) { decode(); }
        CodePoint operator*() const { return {pos_, cp_}; }
        iterator& operator++() {
            pos_ = next_;
            decode();
            return *this;
        }
        bool operator!=(const iterator& o) const { return pos_ != o.pos_; }
        bool operator==(const iterator& o) const { return pos_ == o.pos_; }

      private:
        void decode() {
            next_ = pos_;
            if (pos_ < s_.size()) cp_ = next_code_point(s_, next_);
        }
        std::string_view s_;
        std::size_t pos_;
        std::size_t next_ = 0;
        char32_t cp_ = 0;
    };
    explicit CodePointRange(std::string_view s) : s_(s) {}
    iterator begin() const { return {s_, 0}; }
    iterator end() const { return {s_, s_.size()}; }

  private:
    std::string_view s_;
};
inline CodePointRange code_points(std::string_view s) { return CodePointRange(s); }

// Character classes of one code point.
bool is_letter(char32_t cp);                 // General_Category L*
bool is_mark(char32_t cp);                   // General_Category M*
bool is_digit(char32_t cp);                  // decimal digit, General_Category Nd
bool is_numeric(char32_t cp);                // General_Category N* (Nd, Nl, No)
bool is_connector_punctuation(char32_t cp);  // General_Category Pc (e.g. "_")
bool is_alphabetic(char32_t cp);             // the Alphabetic property
bool is_white_space(char32_t cp);            // the White_Space property
bool is_upper(char32_t cp);                  // the Uppercase property
bool is_lower(char32_t cp);                  // the Lowercase property
// Word characters: letters, marks, decimal digits and connector punctuation.
bool is_word_char(char32_t cp);

// Simple (one-to-one) case mappings of one code point.
char32_t to_lower(char32_t cp);
char32_t to_upper(char32_t cp);

// Full Unicode case mappings of a whole text (language-neutral; "ŁÓDŹ" -> "łódź",
// "ß" upper-cased -> "SS").
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Full case folding, for caseless comparison of two texts.
std::string fold_case(std::string_view s);

// Drops White_Space at both ends.
std::string_view trim(std::string_view s);
// Drops every code point that is neither Alphabetic nor numeric at both ends.
std::string_view trim_non_alnum(std::string_view s);

}  // namespace unicode
