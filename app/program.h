#pragma once
// The whole program from start to shut-down: main() only calls run_program.
//
// Environment read only here, for tests of the built program:
//   QORV_TEST_QUIT_AFTER_MS=<n>  once start-up has finished, ends the event loop after n ms
//                                (so the shut-down steps run). Before it quits it logs
//                                "test hook: current_page=<p> main_visible=<0|1>
//                                pill_visible=<0|1> dark=<0|1> software=<0|1>" (software: the
//                                software renderer draws) and "test hook: callbacks without a
//                                handler: <names, or none>". It also logs "test hook: idle"
//                                when the event loop first runs and "test hook: first frame"
//                                when the main window has drawn once (the start-up benchmark
//                                waits for these).
//   QORV_TEST_CALLS=<steps>      invokes callbacks of the main window one after another, each
//                                once, as its buttons and switches do: "check_updates@0,
//                                start_update@3,autostart_toggled=true@2" checks while the update
//                                state is 0, installs once it is 3 and switches autostart on once
//                                it is 2. It logs "test hook: update_state=<n> update_message=
//                                <text>" (line breaks as \n) at the start and at every change, and
//                                "test hook: calling <name>" before each call.
//   QORV_TEST_STOP_AT_FRAMES     at each frame of the main window, once it is on the X server,
//                                logs "test hook: stopped at frame <n>: content at <opacity>"
//                                and stops the process (SIGSTOP), so a test reads that frame
//                                from the server; the last, the first with the content wholly
//                                shown, says "content shown".
//   QORV_TEST_PRESS_LATE_MS=<n>  the voice controller handles each dictation press n ms late, as
//                                a busy machine gets to it.
// Every start logs "QORV Voice <version> (pid <n>): <program file>". A start that an older version
// handed over to (platform::take_handover) says "up" to it once its event loop runs, its window
// has drawn its page (in a hidden start: the tray is built) and its hotkeys are taken, and
// removes the old program file once that version has gone.
#include "bridge/startup_steps.h"

namespace qorv_ui {

inline constexpr const char* kEnvTestQuitAfter = "QORV_TEST_QUIT_AFTER_MS";
inline constexpr const char* kEnvTestCalls = "QORV_TEST_CALLS";
inline constexpr const char* kEnvTestStopAtFrames = "QORV_TEST_STOP_AT_FRAMES";
inline constexpr const char* kEnvTestPressLate = "QORV_TEST_PRESS_LATE_MS";

// The steps table with every part that exists connected.
StartupSteps connect_steps();

// Runs start-up, the event loop and shut-down and ends the process (end_process: the detached
// threads are still running). A window or event-loop error ends it with "Error: <why>" on
// standard error and status 1. Returns only for the benchmark and the model check.
int run_program(int argc, char** argv);

}  // namespace qorv_ui
