#pragma once
// Pronunciation entries applied to a text before it is spoken ("JSON" as "dżejson"). The entry
// record and the built-in list are in lexicon.h.
#include <span>
#include <string>
#include <string_view>

#include "lexicon.h"

namespace varnel {

// Replaces every whole-word, caseless occurrence of an entry's word (trimmed) by its `say`
// (taken literally, spaces included); longer words win over shorter ones, and among words with
// the same lower-case form the later entry wins. The pattern is built anew on each call. Never
// fails: a list the regex engine refuses (too large) leaves the text unchanged.
std::string apply_pronunciations(std::string_view text, std::span<const DictEntry> entries);

}  // namespace varnel
