/*
 * Exposes the module record and entry point; the transition cycle stays in the .cpp.
 */
#pragma once

#include "frame/module.h"

extern const ModuleInfo kLogosoft2Module;
int Logosoft2Main(Pc& pc);
