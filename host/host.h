// The host program around one module.
#pragma once

#include "frame/module.h"

// Parses the host options, runs the module in a window or headless, writes
// what was asked for and returns the process exit code.
int HostMain(int argc, char** argv, const ModuleInfo& module);
// Asks the running module to end as a keystroke would (safe from a signal handler).
void RequestStopFromSignal();
