#pragma once
// Polish text normalisation for speech: years, thousands, percentages, ranges, clock times,
// dashes, dimensions, dotted versions and common abbreviations become the words a Polish voice
// should say.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pcre_regex.h"
#include "text.h"

namespace varnel {

struct Abbreviation {
    std::string_view written;
    std::string_view spoken;
};

// The 47 abbreviations in the order they are applied.
std::span<const Abbreviation> abbreviation_table();

struct AbbreviationPattern {
    regex::Regex pattern;
    std::string spoken;
    // Written form ends in "." (caseless, consumes the character after it).
    bool dotted;
    // The written form alone, with the same case rule: a text it does not occur in cannot
    // match `pattern`, so that pass is skipped.
    regex::Regex literal;
};

// One pattern per row of abbreviation_table(); built once per process, then read-only.
const std::vector<AbbreviationPattern>& build_abbreviation_patterns();

// The ten rules N1..N10 in order; the first two compute their replacement (their template is
// empty). Built once per process, then read-only.
const std::vector<PatternRow>& init_normalize_patterns();

// A year from 1000 to 2999 as Polish ordinal words in the locative case
// (2024 -> "dwa tysiące dwudziestym czwartym"); nothing outside that range.
std::optional<std::string> year_to_words(uint32_t year);

// Rewrites `text` for a Polish voice. Never fails.
std::string normalize_for_speech(std::string_view text);

}  // namespace varnel
