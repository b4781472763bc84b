/*
 * Exposes the saver's module record and entry point; its globals stay private to the .cpp.
 */
#pragma once

#include "frame/module.h"

extern const ModuleInfo kLogoSoftModule;
int LogoSoftMain(Pc& pc);
