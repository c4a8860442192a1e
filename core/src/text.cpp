/*
 * Turns Markdown into plain lines for speech in two stages. First the pattern table runs over the
 * whole text, then the result is split at newlines and rebuilt with closing punctuation. The table
 * is built by the first call that needs it and shared by later ones.
 */
#include "text.h"

#include "unicode.h"

namespace varnel {

std::vector<PatternRow> compile_pattern_rows(std::span<const PatternSource> sources) {
    std::vector<PatternRow> out;
    out.reserve(sources.size());
    for (const auto& s : sources) out.push_back({regex::Regex::fixed(s.pattern), s.replacement});
    return out;
}

const std::vector<PatternRow>& init_markdown_strip_patterns() {
    // A local static is initialized exactly once, even when several threads make the first call
    // together.
    static const std::vector<PatternRow> rows = [] {
        // Order matters: bare addresses go before images and links, whose "(...)" still closes
        // on the ")" of " (link) ".
        static constexpr PatternSource sources[] = {
            {"(?s)```.*?```", " (fragment kodu pominięty) "},
            {"`([^`\\n]+)`", "$1"},
            {"https?://\\S+", " (link) "},
            {"!\\[[^\\]]*\\]\\([^)]*\\)", " "},
            {"\\[([^\\]]+)\\]\\([^)]*\\)", "$1"},
            {"(?m)^\\s{0,3}#{1,6}\\s*", ""},
            {"(?m)^\\s*[-*+]\\s+", ""},
            {"(?m)^\\s*\\d+[.)]\\s+", ""},
            {"(?m)^\\s*>\\s?", ""},
            {"\\*\\*|__|~~", ""},
            {"(?m)^\\s*[-*_]{3,}\\s*$", ""},
            {"(?m)^\\|.*\\|\\s*$", ""},
            {"[ \\t]+", " "},
            {"\\n{2,}", "\n"},
        };
        return compile_pattern_rows(sources);
    }();
    return rows;
}

std::string strip_markdown(std::string_view text) {
    const auto& rows = init_markdown_strip_patterns();
    std::string current(text);
    // Each row works on the output of the one before, so moving a row can change what later rows
    // still find.
    for (const auto& row : rows) current = row.pattern.replace_all(current, row.replacement);

    std::string out;
    // The extra sixteenth leaves room for added full stops; many short lines may still make the
    // string grow.
    out.reserve(current.size() + current.size() / 16);
    std::string_view rest = current;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = unicode::trim(line);
        if (line.empty()) continue;
        out.append(line);
        char last = line.back();
        // Only the last byte is compared, so a line ending in "…" also gets a full stop. "#
        // Tytuł\n- punkt" leaves the rows as "Tytuł\npunkt" and ends as "Tytuł.\npunkt.".
        if (last != '.' && last != '!' && last != '?' && last != ':' && last != ';') out += '.';
        out += '\n';
    }
    return std::string(unicode::trim(out));
}

}  // namespace varnel
