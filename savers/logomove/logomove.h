#pragma once

#include <cstdint>

#include "frame/module.h"
#include "frame/saver.h"
#include "savers/initials/initials.h"

// The module's globals (tests read them through the run's data segment).
struct LogoMove {
  Saver s;
  BouncingInitials initials;
  uint8_t delay;        // ticks per frame
};

extern const ModuleInfo kLogoMoveModule;
int LogoMoveMain(Pc& pc);
