#pragma once
// The user's corrections of a recognised text: the correction pairs (heard -> fixed, whole
// words, case-insensitive, longer phrases first) and the vocabulary (words spelled exactly so,
// found by a phonetic key with Polish endings and a small edit distance). Pure functions: they
// read the dictionary, write nothing and keep nothing between calls.
#include <cstdint>
#include <string>
#include <string_view>

#include "records/settings.h"

namespace qorv {

struct Corrected {
    std::string text;
    std::uint64_t fixes = 0;  // pair replacements plus vocabulary replacements
};

// Never fails: a pair pattern that does not compile only skips the pair pass.
Corrected apply_corrections(const Dictionary& dict, std::string_view text);

// The sound-alike key of a word: lower-cased, a few English spellings folded ("ph" -> "f",
// "ck" -> "k", ...), letters that sound alike merged, punctuation dropped and runs collapsed.
std::string phonetic_key(std::string_view word);

// Edit distance (insert, delete, substitute) counted in code points.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b);

}  // namespace qorv
