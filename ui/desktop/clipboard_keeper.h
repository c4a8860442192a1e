#pragma once
// The user's copy outlives the program: at shut-down, once the event loop has returned and
// before the application object goes away, whatever a paste or a selection copy in progress left
// on the selections is put back, and what the program then owns (the user's content, text and
// images in every format) is handed on: the CLIPBOARD to a running clipboard manager that saves
// it within a second, else everything to the selection keeper process
// (platform/selection_keeper.h).
namespace qorv_ui {

// UI thread, after the event loop; serves the selections itself while it waits.
void keep_selections_at_quit();

}  // namespace qorv_ui
