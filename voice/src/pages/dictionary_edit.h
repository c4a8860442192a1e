#pragma once
// Edits of the three user lists of the dictionary page: correction pairs, vocabulary words and
// pronunciations. Each returns whether the list changed (and so must be saved).
#include <string>
#include <string_view>
#include <vector>

#include "records/settings.h"

namespace qorv {

// Trims both texts; empty after trimming: no change. Drops every pair whose `heard` matches
// ASCII case-insensitively, then puts the new pair (uses 0) first.
bool add_pair(std::vector<Pair>& pairs, std::string_view heard, std::string_view fixed);
bool add_pronunciation(std::vector<DictEntry>& entries, std::string_view word,
                       std::string_view say);
// Adds the trimmed word first unless the list holds it byte for byte.
bool add_word(std::vector<std::string>& words, std::string_view word);

// The pairs taken from a correction, in order: each replaces its ASCII case-insensitive
// namesakes and goes first, so the last one ends up first.
void accept_pairs(std::vector<Pair>& pairs, const std::vector<Pair>& accepted);

template <typename T>
bool remove_at(std::vector<T>& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return false;
    list.erase(list.begin() + index);
    return true;
}

}  // namespace qorv
