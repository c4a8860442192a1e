#pragma once
// How deep a JSON text nests, looked at before an answer from outside is parsed as a whole tree
// (nlohmann's DOM), where every level costs memory: a hostile server could send megabytes of
// "[" within any size cap.
#include <cstddef>
#include <string_view>

namespace qorv {

// Nesting allowed in such an answer; real ones need a handful of levels.
inline constexpr std::size_t kAnswerNesting = 64;

// True when no array or object of the text (brackets inside strings aside) opens deeper than
// `max_depth`.
bool json_nesting_within(std::string_view text, std::size_t max_depth = kAnswerNesting);

}  // namespace qorv
