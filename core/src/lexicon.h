#pragma once
// Pronunciation entries of the reader and the built-in list it starts with.
#include <string>
#include <vector>

namespace varnel {

// A written word or phrase and how the reader says it.
struct DictEntry {
    std::string word;
    std::string say;

    bool operator==(const DictEntry&) const = default;
};

// The built-in pronunciation list (61 entries), freshly built in table order.
std::vector<DictEntry> default_lexicon();

}  // namespace varnel
