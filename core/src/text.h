#pragma once
// Markdown cleaning for reading aloud: drops code, links, list and heading marks and the like,
// and shapes the text into one sentence per line.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pcre_regex.h"

namespace varnel {

struct PatternRow {
    regex::Regex pattern;
    std::string replacement;  // "$n" template
};

// Compiles a table of {pattern, template} rows of the program's own fixed patterns.
struct PatternSource {
    const char* pattern;
    const char* replacement;
};
std::vector<PatternRow> compile_pattern_rows(std::span<const PatternSource> sources);

// The 14 cleaning rows in the order they are applied; built once per process, then read-only.
const std::vector<PatternRow>& init_markdown_strip_patterns();

// Returns the cleaned text: every row applied in order, then each non-blank line trimmed and
// ended with "." unless it already ends in ".", "!", "?", ":" or ";". Never fails.
std::string strip_markdown(std::string_view text);

}  // namespace varnel
