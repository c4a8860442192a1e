/*
 * Scans the text once, keeping just a depth count and two string flags, so the tree-building parse
 * runs only after the size and depth checks pass.
 */
#include "records/json_nesting.h"

#include <string>

namespace qorv {

bool json_nesting_within(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // In "a\"[" the escaped quote leaves the string open, so the bracket after it is not
            // counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 is skipped, or the unsigned count would wrap; mismatched
            // brackets are left to the parser.
            --depth;
        }
    }
    return true;
}

Result<nlohmann::json> parse_peer_json(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes)
        return Error("JSON of " + std::to_string(text.size()) + " bytes, more than the " +
                     std::to_string(max_bytes) + " allowed");
    if (!json_nesting_within(text))
        return Error("JSON nested deeper than " + std::to_string(kAnswerNesting) + " levels");
    // Exceptions outside the library's own, such as std::bad_alloc, still reach the caller.
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return Error(std::string("error decoding response body: ") + e.what());
    }
}

}  // namespace qorv
