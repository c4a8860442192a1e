#pragma once
// The calls other threads make on a running reading, declared without the reader's records so
// that modules with their own includes (the voice controller) can use them.
namespace qorv {

struct ReaderState;

bool reader_speaking(ReaderState& reader);
// Raises the current reading's cancel flag, then sends Stop to the player.
void stop_reading(ReaderState& reader);
// The user's pause key: inverts `paused`, tells a running player, returns the new value.
bool toggle_pause(ReaderState& reader);
// Sends Pause with `paused` to a running player (the caller has set `paused`).
void send_pause(ReaderState& reader, bool paused);

}  // namespace qorv
