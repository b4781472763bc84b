// Babywalk: a toddler walking about a black screen in a random walk.
#pragma once

#include <cstdint>

#include "frame/module.h"
#include "frame/saver.h"
#include "frame/sprites.h"

constexpr uint8_t kFacingLeft = 1, kFacingRight = 2, kFacingUp = 3, kFacingDown = 4;
constexpr uint8_t kBabyFrameCounts[5] = {0, 7, 7, 4, 4};   // indexed by facing

// The module's globals (tests read them through the run's data segment).
struct Babywalk {
  Saver s;
  Sprite baby;
  uint8_t* frames[5][8];     // heap copies by facing 1..4 and frame 1..count
  uint8_t facing, frame;
  uint16_t move_choice;      // 0 left, 1 right, 2 up, 3 down
  int16_t hold_count;        // steps left before the next draw
  int16_t dx, dy;
  uint8_t step_delay;        // ticks per drawn step
  uint8_t previous_facing, previous_frame;
};

extern const ModuleInfo kBabywalkModule;
int BabywalkMain(Pc& pc);
