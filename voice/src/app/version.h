#pragma once
// The program's own version, fixed in the build. It lives in version.cpp alone, so that a build
// of the program for the update tests can link a newer one in its place.
#include <string_view>

namespace qorv {

// "0.4.6" in this build.
std::string_view program_version();

}  // namespace qorv
