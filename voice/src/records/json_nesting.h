#pragma once
// JSON from outside (a language-model provider, a package index) parsed as a whole tree
// (nlohmann's DOM), where every level and value costs memory: a hostile server could send
// megabytes of "[" within any size cap. Such a text is looked at first, and parsed only within
// a size and a nesting bound.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"

namespace qorv {

// Nesting allowed in such an answer; real ones need a handful of levels.
inline constexpr std::size_t kAnswerNesting = 64;
// An error's body is parsed only for its message: no larger than what the HTTP client keeps of
// a streamed answer's error body.
inline constexpr std::size_t kErrorBodyJsonCap = 64 * 1024;

// True when no array or object of the text (brackets inside strings aside) opens deeper than
// `max_depth`.
bool json_nesting_within(std::string_view text, std::size_t max_depth = kAnswerNesting);

// The tree of a peer's JSON text (white space around it allowed). Refused, with the English
// cause, before anything is built when the text is longer than `max_bytes` or nests deeper than
// kAnswerNesting; and when it is no JSON, with the parser's words.
Result<nlohmann::json> parse_peer_json(std::string_view text, std::size_t max_bytes);

}  // namespace qorv
