/*
 * Swaps listed words for their spoken forms in one regex pass. Entries are trimmed, ordered
 * longest first and joined into one caseless alternation, and each match is looked up by its
 * lower-case form. Since the text is scanned once, a replacement is not matched again by another
 * entry.
 */
#include "pronunciation.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "log.h"
#include "pcre_regex.h"
#include "unicode.h"

namespace varnel {

std::string apply_pronunciations(std::string_view text, std::span<const DictEntry> entries) {
    struct Kept {
        std::string_view word;  // trimmed
        std::string_view say;
        std::size_t length;  // code points of `word`
    };
    std::vector<Kept> kept;
    kept.reserve(entries.size());
    for (const auto& e : entries) {
        std::string_view word = unicode::trim(e.word);
        // A blank word would become an empty alternative, which matches at word boundaries and
        // would insert its `say` there.
        if (!word.empty()) kept.push_back({word, e.say, unicode::code_point_count(word)});
    }
    if (kept.empty()) return std::string(text);
    // The regex takes the first alternative that fits: with "data" ahead of "data base", the text
    // "data base" would lose only its first word.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.length > b.length; });

    std::string pattern = "\\b(?:";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) pattern += '|';
        pattern += regex::escape(kept[i].word);
    }
    pattern += ")\\b";
    auto compiled = regex::Regex::compile(pattern, regex::kCaseless);
    auto* re = std::get_if<regex::Regex>(&compiled);
    if (!re) {
        qlog::debug("varnel_core::text", "pronunciations not applied ({} entries): {}", kept.size(),
                    std::get<regex::Error>(compiled).message);
        return std::string(text);
    }

    std::unordered_map<std::string, std::string_view> spoken;
    spoken.reserve(kept.size());
    for (const auto& k : kept) spoken[unicode::to_lower(k.word)] = k.say;

    return re->replace_all(text, [&](const regex::Match& m, std::string& out) {
        auto it = spoken.find(unicode::to_lower(m.str()));
        // Caseless matching and lower-casing can disagree on a character, so a match without a key
        // is put back as it stood.
        if (it == spoken.end()) {
            out.append(m.str());
        } else {
            out.append(it->second);
        }
    });
}

}  // namespace varnel
