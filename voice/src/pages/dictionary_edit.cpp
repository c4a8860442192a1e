/*
 * Edits the user's lists in memory, newest entry first; saving is left to the caller. Pairs and
 * pronunciations replace an entry with the same key, while a vocabulary word already present is
 * left where it is.
 */
#include "pages/dictionary_edit.h"

#include <algorithm>

#include "ascii.h"
#include "unicode.h"

namespace qorv {

namespace {
void put_pair_first(std::vector<Pair>& pairs, Pair pair) {
    // Only ASCII letters fold, so "Łódź" and "łódź" remain two separate pairs.
    std::erase_if(pairs, [&](const Pair& p) { return ascii::iequals(p.heard, pair.heard); });
    pairs.insert(pairs.begin(), std::move(pair));
}
}  // namespace

bool add_pair(std::vector<Pair>& pairs, std::string_view heard, std::string_view fixed) {
    std::string_view h = unicode::trim(heard), f = unicode::trim(fixed);
    if (h.empty() || f.empty()) return false;
    // Re-adding an identical pair still returns true, since it moves to the front and its uses
    // restart at 0.
    put_pair_first(pairs, Pair{std::string(h), std::string(f), 0});
    return true;
}

bool add_pronunciation(std::vector<DictEntry>& entries, std::string_view word,
                       std::string_view say) {
    std::string_view w = unicode::trim(word), s = unicode::trim(say);
    if (w.empty() || s.empty()) return false;
    std::erase_if(entries, [&](const DictEntry& e) { return ascii::iequals(e.word, w); });
    DictEntry e;
    e.word = std::string(w);
    e.say = std::string(s);
    entries.insert(entries.begin(), std::move(e));
    return true;
}

bool add_word(std::vector<std::string>& words, std::string_view word) {
    std::string_view w = unicode::trim(word);
    if (w.empty()) return false;
    // Case counts here: "Anna" and "anna" can both be listed.
    if (std::find(words.begin(), words.end(), w) != words.end()) return false;
    words.insert(words.begin(), std::string(w));
    return true;
}

void accept_pairs(std::vector<Pair>& pairs, const std::vector<Pair>& accepted) {
    // Texts go in as given, without add_pair's trimming or empty check; propose_pairs already
    // yields trimmed, non-empty ones.
    for (const Pair& p : accepted) put_pair_first(pairs, Pair{p.heard, p.fixed, 0});
}

}  // namespace qorv
