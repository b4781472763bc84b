// The host program around one module.
#pragma once

#include "frame/module.h"

// Parses the host options, runs the module in a window or headless, writes
// what was asked for and returns the process exit code.
int HostMain(int argc, char** argv, const ModuleInfo& module);
// Asks the running module to end as a keystroke would (safe from a signal
// handler). With a signal number the process ends by that signal after the
// module's exit path and the outputs; without one (0) it exits as usual.
void RequestStopFromSignal(int signal = 0);
// The first signal that asked for a stop, or 0.
int StopSignal();
