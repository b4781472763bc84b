/*
 * Exposes the module record and entry point; picture name and palette stay in the .cpp.
 */
#pragma once

#include "frame/module.h"

extern const ModuleInfo kPcxviewModule;
int PcxviewMain(Pc& pc);
