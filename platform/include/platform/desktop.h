#pragma once
// Small desktop services.
#include <string>

namespace platform {

// Opens the desktop's sound settings without waiting for them; failures are silent.
void open_sound_settings();

}  // namespace platform
