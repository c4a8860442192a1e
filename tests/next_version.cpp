// The version of qorv-voice-next, the program built as a newer release for the self-update test.
// As an object of that program it comes ahead of the library, whose own version file then stays
// out of the link.
#include "app/version.h"

namespace qorv {

std::string_view program_version() { return "0.5.0"; }

}  // namespace qorv
