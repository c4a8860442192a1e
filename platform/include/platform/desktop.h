#pragma once
// Small desktop services: the sound settings and thread names.
#include <string>

namespace platform {

// Opens the desktop's sound settings without waiting for them; failures are silent.
void open_sound_settings();

// Names the calling thread (shown by debuggers and system monitors).
void set_thread_name(const std::string& name);

}  // namespace platform
