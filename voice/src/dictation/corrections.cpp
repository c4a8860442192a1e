/*
 * Corrects a text in two passes that add to one count of fixes. The pair pass joins the heard
 * phrases into a single caseless pattern and looks each hit up again by its lower-cased text. The
 * vocabulary pass cuts the result into tokens and compares the phonetic key of each with the keys
 * of the vocabulary words and their inflected forms, by edit distance. Keys serve only for
 * comparing; what is written out is the dictionary's own spelling.
 */
#include "dictation/corrections.h"

#include <algorithm>
#include <array>
#include <optional>
#include <variant>
#include <vector>

#include "ascii.h"
#include "pcre_regex.h"
#include "unicode.h"

namespace qorv {

namespace {

// A token starts and ends with a letter or number; inside it may hold . ' ’ and -.
constexpr std::string_view kTokenPattern =
    "[\\p{L}\\p{N}][\\p{L}\\p{N}.'\u2019-]*[\\p{L}\\p{N}]|[\\p{L}\\p{N}]";

// Short words the recogniser gets right that sound like common vocabulary entries.
constexpr std::array<std::string_view, 6> kProtected = {"blok", "klas", "klon",
                                                        "fiks", "kart", "mail"};

// Polish inflection endings tried after a vocabulary word, the bare word first.
constexpr std::array<std::string_view, 14> kEndings = {"",    "a",   "u",   "y",  "e",  "em", "ie",
                                                       "owi", "ach", "ami", "om", "ów", "ę",  "ą"};

// One element per code point, so a letter such as "ą" costs one edit, not two.
std::u32string to_u32(std::string_view s) {
    std::u32string out;
    for (auto [offset, cp] : unicode::code_points(s)) out.push_back(cp);
    return out;
}

// Inserted text is not searched again. `from` must not be empty: it would be found at `pos` for
// ever.
void replace_every(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

// A plain word holds no capital and no ASCII digit; it is matched only by an equal key.
bool is_plain(std::string_view word) {
    for (auto [offset, cp] : unicode::code_points(word)) {
        if (cp >= 'A' && cp <= 'Z') return false;
        if (cp >= 0xC0 && unicode::is_upper(cp)) return false;
        if (cp >= '0' && cp <= '9') return false;
    }
    return true;
}

struct LivePair {
    // Points into the caller's pairs, which must stay unchanged during the pass.
    const Pair* pair;
    std::string heard;        // trimmed
    std::string heard_lower;  // trimmed, lower-cased
    std::size_t chars;        // code points of the untrimmed heard
};

std::string pair_pass(const std::vector<Pair>& pairs, std::string_view text, std::uint64_t& fixes) {
    std::vector<LivePair> live;
    for (const Pair& p : pairs) {
        std::string heard(unicode::trim(p.heard));
        // An empty alternative would match at a bare word boundary.
        if (heard.empty()) continue;
        std::string lower = unicode::to_lower(heard);
        live.push_back(
            {&p, std::move(heard), std::move(lower), unicode::code_point_count(p.heard)});
    }
    if (live.empty()) return std::string(text);
    // The regex takes the first alternative that fits, so "new york" has to stand before "new".
    // Being stable, the sort lets the earlier of two pairs with equal text and length win.
    std::stable_sort(live.begin(), live.end(),
                     [](const LivePair& a, const LivePair& b) { return a.chars > b.chars; });

    std::string pattern = "\\b(?:";
    for (std::size_t i = 0; i < live.size(); ++i) {
        if (i) pattern += '|';
        pattern += regex::escape(live[i].heard);
    }
    pattern += ")\\b";
    auto compiled = regex::Regex::compile(pattern, regex::kCaseless);
    auto* re = std::get_if<regex::Regex>(&compiled);
    if (!re) return std::string(text);

    return re->replace_all(text, [&](const regex::Match& m, std::string& out) {
        std::string lower = unicode::to_lower(m.str());
        for (const LivePair& p : live) {
            if (p.heard_lower == lower) {
                out += p.pair->fixed;
                ++fixes;
                return;
            }
        }
        // Caseless matching and `to_lower` may differ on some letters; a hit equal to no pair
        // stays as it was, uncounted.
        out += m.str();
    });
}

// The vocabulary word (with its ending) that should replace `token`, if any.
std::optional<std::string> vocabulary_candidate(const std::vector<std::string>& words,
                                                std::string_view token) {
    const std::u32string token_key = to_u32(phonetic_key(token));
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const std::string& raw : words) {
        std::string_view word = unicode::trim(raw);
        if (word.empty()) continue;
        // The same word in other ASCII case ends the search at once, even over a close match found
        // earlier.
        if (ascii::iequals(word, token)) return std::string(word);

        const std::size_t n = unicode::code_point_count(word);
        // Plain or short words need an equal key and get no endings; 5 to 9 code points allow one
        // edit, 10 or more allow two. For "Docker" and the token "dokera", the bare form is one
        // edit away, then "Dockera" has the equal key "dokera" and wins.
        const bool bare_only = is_plain(word) || n < 5;
        const std::size_t allowed = bare_only ? 0 : (n < 10 ? 1 : 2);
        const std::size_t forms = bare_only ? 1 : kEndings.size();
        for (std::size_t i = 0; i < forms; ++i) {
            std::string form(word);
            form += kEndings[i];
            std::size_t d = levenshtein(token_key, to_u32(phonetic_key(form)));
            if (d > allowed) continue;
            // Only a strictly smaller distance replaces the best, so on a tie the earlier word
            // stays, and its bare form before its endings.
            if (!best || d < best_distance) {
                best = std::move(form);
                best_distance = d;
            }
        }
    }
    return best;
}

std::string vocabulary_pass(const std::vector<std::string>& words, std::string_view text,
                            std::uint64_t& fixes) {
    const regex::Regex token_re = regex::Regex::fixed(kTokenPattern);
    return token_re.replace_all(text, [&](const regex::Match& m, std::string& out) {
        std::string_view token = m.str();
        if (unicode::code_point_count(token) < 4) {
            out += token;
            return;
        }
        std::string lower = unicode::to_lower(token);
        // Without this, "klas" would turn into a vocabulary word "Class", whose key is also
        // "klas".
        if (std::find(kProtected.begin(), kProtected.end(), lower) != kProtected.end()) {
            out += token;
            return;
        }
        auto candidate = vocabulary_candidate(words, token);
        // A token already spelled right is not a fix; callers save the settings when the count is
        // above zero.
        if (candidate && *candidate != token) {
            out += *candidate;
            ++fixes;
        } else {
            out += token;
        }
    });
}

}  // namespace

// Letter groups are folded before single letters: "Queen" becomes "kween", then "kwin", and the
// loop makes it "kvin", the key "kwin" gets too.
std::string phonetic_key(std::string_view word) {
    std::string s = unicode::to_lower(word);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSpellings = {
        {{"ph", "f"}, {"ck", "k"}, {"qu", "kw"}, {"ee", "i"}, {"oo", "u"}, {"ea", "e"}}};
    for (auto [from, to] : kSpellings) replace_every(s, from, to);

    std::string key;
    std::optional<char32_t> last;
    for (auto [offset, cp] : unicode::code_points(s)) {
        char32_t c = cp;
        switch (c) {
            case 'c':
                c = 'k';
                break;
            case 'q':
                c = 'k';
                break;
            case 'w':
                c = 'v';
                break;
            case 'x':
                c = 's';
                break;
            case 'y':
                c = 'i';
                break;
            default:
                break;
        }
        bool keep;
        if (c < 0x80)
            keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        else
            keep = unicode::is_alphabetic(c) || unicode::is_numeric(c);
        // Compared after the merging, and a dropped character leaves `last` alone, so "x's" gives
        // just "s".
        if (!keep || last == c) continue;
        unicode::append_utf8(key, c);
        last = c;
    }
    return key;
}

std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // One row is reused: `diag` saves the previous row's value at j - 1, which the loop has
        // already overwritten.
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            std::size_t sub = diag + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({up + 1, row[j - 1] + 1, sub});
            diag = up;
        }
    }
    return row[b.size()];
}

Corrected apply_corrections(const Dictionary& dict, std::string_view text) {
    Corrected result;
    result.text = pair_pass(dict.pairs, text, result.fixes);
    // Reads the pairs' output, so a pair's `fixed` text can itself be respelled here.
    if (!dict.words.empty()) result.text = vocabulary_pass(dict.words, result.text, result.fixes);
    return result;
}

}  // namespace qorv
