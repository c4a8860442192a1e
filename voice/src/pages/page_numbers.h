#pragma once
// Numbers as the page models write them.
#include <string>

namespace qorv {

// One decimal with a decimal comma: "2,5".
std::string one_decimal(double v);

}  // namespace qorv
