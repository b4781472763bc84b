/*
 * Exposes the module record and entry point; the animation's name stays in the .cpp.
 */
#pragma once

#include "frame/module.h"

extern const ModuleInfo kShelllogoModule;
int ShelllogoMain(Pc& pc);
