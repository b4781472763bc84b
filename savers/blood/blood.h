/*
 * Makes the blood saver's module record and entry point available.
 */
#pragma once

#include "frame/module.h"

extern const ModuleInfo kBloodModule;
int BloodMain(Pc& pc);
