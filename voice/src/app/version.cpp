// The program's version. Nothing else may go into this file: the update tests' newer build links
// its own definition ahead of the library, and this one must then stay out unneeded.
#include "app/version.h"

namespace qorv {

std::string_view program_version() { return "0.4.6"; }

}  // namespace qorv
