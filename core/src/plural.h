#pragma once
// Polish count words: 1 takes the singular, numbers ending in 2–4 (but not 12–14) the "few"
// form, every other number (0 included) the "many" form.
#include <cstdint>
#include <string>

namespace qorv {

inline const char* polish_plural(std::uint64_t n, const char* one, const char* few,
                                 const char* many) {
    if (n == 1) return one;
    std::uint64_t d = n % 10, h = n % 100;
    return d >= 2 && d <= 4 && !(h >= 12 && h <= 14) ? few : many;
}

// "5 słów": the number and its word.
inline std::string polish_count(std::uint64_t n, const char* one, const char* few,
                                const char* many) {
    return std::to_string(n) + " " + polish_plural(n, one, few, many);
}

}  // namespace qorv
