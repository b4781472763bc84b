/*
 * Makes the FLI player's module record and entry point available.
 */
#pragma once

#include "frame/module.h"

extern const ModuleInfo kFliplayModule;
int FliplayMain(Pc& pc);
