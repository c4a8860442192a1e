/*
 * Formats numbers for page texts; a locale that already writes a comma changes nothing.
 */
#include "pages/page_numbers.h"

#include <algorithm>
#include <cstdio>

namespace qorv {

std::string one_decimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

}  // namespace qorv
