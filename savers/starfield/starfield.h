#pragma once

#include <cstdint>

#include "frame/module.h"
#include "frame/saver.h"

constexpr int kStarCount = 100;

struct Star {
  uint16_t x, y;     // screen position
  int8_t vx, vy;     // pixels per frame
  uint8_t shine;     // frames left to be shown
  uint8_t wait;      // frames before it shows; wraps below 0
  uint8_t lit;       // 1 if its pixel was drawn in the last frame
};

// The module's globals.
struct Starfield {
  Saver s;
  Star stars[kStarCount];
};

extern const ModuleInfo kStarfieldModule;
int StarfieldMain(Pc& pc);

// A fresh speed, wait and shine from the run time's generator.
void NewMotion(Pc& pc, Star& star);
// One frame: every star erased, moved, restarted at the centre when it left
// the screen, and drawn when it shines onto a black pixel.
void StarFrame(Pc& pc, Star (&stars)[kStarCount]);
