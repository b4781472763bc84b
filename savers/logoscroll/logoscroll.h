#pragma once

#include <cstdint>

#include "frame/module.h"
#include "frame/saver.h"
#include "savers/initials/initials.h"

// The module's globals (tests read them through the run's data segment).
struct LogoScroll {
  Saver s;
  BouncingInitials initials;
  uint16_t direction;   // 0: the picture moves left, 1: right
  uint16_t frames;      // since the last change of direction
  uint8_t delay;        // ticks per frame
  uint8_t* strip;       // image block of 2x200: the columns carried over the edge
};

extern const ModuleInfo kLogoScrollModule;
int LogoScrollMain(Pc& pc);
