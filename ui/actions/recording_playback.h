#pragma once
// Playing a history recording on a short-lived thread, and the end of it on the UI thread: the
// history rows mark the entry that plays until its playback ends or another one takes over.
#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/wav.h"
#include "bridge/bridge.h"
#include "bridge/startup_steps.h"

namespace qorv_ui {

// The main-window property holding the row that plays, -1 for none.
inline constexpr const char* kPlayingEntry = "playing_recording";

// Plays the history recording `file`, the playback numbered `play` by the history rows; its end
// clears the playing mark unless a later playback or a stop has taken it. A file that cannot be
// read, or whose header lies, is said in the pill (when there is one) and logged.
void play_recording_thread(std::filesystem::path file, std::uint64_t play, State state,
                           WeakWindow main, WeakWindow pill = {});
// What the pill says of a recording that is not played.
std::string recording_refused_notice(const qorv::WavError& why);
// The end of playback `play` on the UI thread.
void recording_playback_done(const WeakWindow& main, std::uint64_t play);

}  // namespace qorv_ui
