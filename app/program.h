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
#include "bridge/startup_steps.h"

namespace qorv_ui {

inline constexpr const char* kEnvTestQuitAfter = "QORV_TEST_QUIT_AFTER_MS";
inline constexpr const char* kAppVersion = "0.4.6";

// The steps table with every part that exists connected.
StartupSteps connect_steps();

// Runs start-up, the event loop and shut-down and ends the process (end_process: the detached
// threads are still running). A window or event-loop error ends it with "Error: <why>" on
// standard error and status 1. Returns only for the benchmark and the model check.
int run_program(int argc, char** argv);

}  // namespace qorv_ui
