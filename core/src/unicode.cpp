/*
 * Wraps ICU for UTF-8 text. Counting, cutting, trimming and repairing walk the bytes through the
 * two decoding functions, which turn bad input into U+FFFD instead of failing. Whole-text case
 * changes go through one shared routine that takes the ICU function as a parameter and uses a case
 * map kept per thread. The trimming and prefix functions return views into the caller's string, so
 * that string must outlive them.
 */
#include "unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace unicode {

// ICU's macros count bytes in int32_t, so `pos` is converted on the way in and out, and the text
// must be shorter than 2 GiB.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, static_cast<int32_t>(s.size()), c);
    pos = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

char32_t prev_code_point(std::string_view s, std::size_t& pos) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_PREV_OR_FFFD(p, 0, i, c);
    pos = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t cp) {
    // The unchecked append below relies on this test: whatever passes it fits the four bytes of
    // `buf`.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, cp);
    out.append(buf, static_cast<std::size_t>(n));
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto len = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < len;) {
        // ASCII bytes are complete on their own and skip the decoder.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        // This macro reports a bad sequence as a negative value, so a real U+FFFD in the text
        // still counts as valid.
        U8_NEXT(p, i, len, c);
        if (c < 0) return false;
    }
    return true;
}

std::size_t code_point_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) next_code_point(s, pos);
    return n;
}

std::string_view prefix_code_points(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_code_point(s, pos);
    return s.substr(0, pos);
}

bool is_letter(char32_t cp) { return (U_GET_GC_MASK(cp) & U_GC_L_MASK) != 0; }
bool is_mark(char32_t cp) { return (U_GET_GC_MASK(cp) & U_GC_M_MASK) != 0; }
bool is_digit(char32_t cp) { return u_charType(cp) == U_DECIMAL_DIGIT_NUMBER; }
// Wider than is_digit: "½" and the Roman numeral "Ⅷ" pass here but not there.
bool is_numeric(char32_t cp) {
    auto t = u_charType(cp);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_connector_punctuation(char32_t cp) { return u_charType(cp) == U_CONNECTOR_PUNCTUATION; }
bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC); }
bool is_white_space(char32_t cp) { return u_isUWhiteSpace(cp); }
bool is_upper(char32_t cp) { return u_isUUppercase(cp); }
bool is_lower(char32_t cp) { return u_isULowercase(cp); }

// The category mask has one bit set, so a single lookup tests the four groups together.
bool is_word_char(char32_t cp) {
    return (U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// One code point cannot become two here: "ß" stays "ß" in to_upper, while the text overload gives
// "SS".
char32_t to_lower(char32_t cp) { return static_cast<char32_t>(u_tolower(cp)); }
char32_t to_upper(char32_t cp) { return static_cast<char32_t>(u_toupper(cp)); }

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// A case map holds no per-call state besides its options, but ICU does not promise that
// one instance is safe to share between threads, so each thread keeps its own.
UCaseMap* case_map() {
    // Opened on a thread's first use and closed when the thread ends. If opening fails, the null
    // stays for that thread and map_case returns its input unchanged.
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode err = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(
            ucasemap_open("", U_FOLD_CASE_DEFAULT, &err));
    }();
    return map.get();
}

using Utf8Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Runs `mapper` into a guessed buffer and, if that is too small, once more at the size ICU
// reported. A hundred "ΐ" take 200 bytes and get a buffer of 233, but need 600 in upper case, so
// the second call does the work. Any other failure gives back the text as it was.
std::string map_case(std::string_view s, Utf8Mapper mapper) {
    std::string out;
    if (s.empty()) return out;
    UCaseMap* map = case_map();
    if (!map) return std::string(s);
    // Case mapping rarely grows a text; one retry covers the rare growth.
    out.resize(s.size() + s.size() / 8 + 8);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = mapper(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                       static_cast<int32_t>(s.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(n));
        err = U_ZERO_ERROR;
        n = mapper(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                   static_cast<int32_t>(s.size()), &err);
    }
    // A result that fills the buffer exactly has no terminating zero, which is harmless because
    // `n` carries the length.
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return std::string(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int32_t fold_mapper(const UCaseMap* m, char* d, int32_t dc, const char* s, int32_t sl,
                    UErrorCode* e) {
    return ucasemap_utf8FoldCase(m, d, dc, s, sl, e);
}

}  // namespace

// Valid text is copied as it is; otherwise it is decoded and written again. The result can be
// longer than the input: "ab" and one bad byte are 3 bytes in and 5 out, as U+FFFD takes three.
std::string sanitize_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (auto [offset, cp] : code_points(s)) append_utf8(out, cp);
    return out;
}

std::string to_lower(std::string_view s) { return map_case(s, ucasemap_utf8ToLower); }
std::string to_upper(std::string_view s) { return map_case(s, ucasemap_utf8ToUpper); }
std::string fold_case(std::string_view s) { return map_case(s, fold_mapper); }

namespace {

// Moves in from the front, then from the back, while `drop` accepts the code point. The back stops
// at `begin`, so a text that is dropped whole gives an empty view.
template <typename Drop>
std::string_view trim_ends(std::string_view s, Drop drop) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        // Decoding moves a copy of the position, so the code point that ends the loop stays in the
        // result.
        std::size_t next = begin;
        if (!drop(next_code_point(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t prev = end;
        if (!drop(prev_code_point(s, prev))) break;
        end = prev;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::string_view trim(std::string_view s) { return trim_ends(s, is_white_space); }

// Only the ends are touched: "(rock'n'roll!)" becomes "rock'n'roll" with its apostrophes kept.
std::string_view trim_non_alnum(std::string_view s) {
    return trim_ends(s, [](char32_t c) { return !is_alphabetic(c) && !is_numeric(c); });
}

}  // namespace unicode
