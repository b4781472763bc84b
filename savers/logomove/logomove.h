#pragma once

#include <cstdint>

#include "frame/module.h"
#include "frame/saver.h"

// The module's globals (tests read them through the run's data segment).
struct LogoMove {
  Saver s;
  Sprite sprite[2];     // the two initials
  int16_t vx[2], vy[2];   // velocities, pixels per frame
  int16_t dx[2], dy[2];   // this frame's steps
  uint8_t delay;        // ticks per frame
};

extern const ModuleInfo kLogoMoveModule;
int LogoMoveMain(Pc& pc);
