#pragma once

#include <cstdint>

#include "frame/module.h"
#include "frame/saver.h"

constexpr int kHistoryLength = 100;
// The figure's rectangle: bounce limits and mirror constants, the clip window.
constexpr int16_t kLimitX = 317, kLimitY = 197;
constexpr int16_t kCentreX = 159, kCentreY = 99;

struct LineEnds {
  int16_t x1, y1, x2, y2;
};

// The module's globals.
struct LineArt {
  Saver s;
  int16_t x1, y1, x2, y2;          // the moving line, window coordinates
  int16_t dx1, dy1, dx2, dy2;      // pixels per step
  int16_t c1, c2, c3, c4;          // colours of the line and its mirror images
  int16_t colour_countdown, velocity_countdown;
  LineEnds history[kHistoryLength];   // entries 1..100 at [0..99]
  int16_t history_index;           // 1..100
  int16_t v;                       // velocity range
  bool high_resolution;
};

extern const ModuleInfo kLineArtModule;
int LineArtMain(Pc& pc);

// Library start-up as the module makes it; ends the program through the error
// path (message, key, exit code 1) when the graphics cannot start.
void StartLineGraphics(LineArt& g);
void NewColours(LineArt& g);
void NewVelocities(LineArt& g);
// p moves by v unless that leaves 1..limit; then v turns round instead.
void Bounce(int16_t& p, int16_t& v, int16_t limit);
void DrawFourFold(Pc& pc, const LineEnds& e, int16_t k1, int16_t k2, int16_t k3, int16_t k4);
// One step without its input poll.
void LineStep(LineArt& g);
