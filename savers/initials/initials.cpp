/*
 * Keeps two sprites bouncing inside the screen. Loading comes first, then placing. After that each
 * frame calls StepInitials, which settles dx and dy, and MoveInitials, which applies them, so the
 * caller can erase in between.
 */
#include "savers/initials/initials.h"

#include "art/logo.h"

namespace {

constexpr int16_t kMaxX = 320 - kSpriteWidth, kMaxY = 200 - kSpriteHeight;   // 272, 136

void StepAxis(int16_t position, int16_t& velocity, int16_t& step, int16_t limit) {
  step = velocity;
  const int sum = position + step;
  // With y 135, velocity 2 and limit 136 the sum 137 is refused: y stays at 135 and the next frame
  // goes to 133.
  if (sum > limit || sum < 0) {
    step = 0;
    velocity = static_cast<int16_t>(-velocity);
  }
}

}  // namespace

void LoadInitials(Saver& s, BouncingInitials& b) {
  LoadSpriteFrame(s, b.sprite[0], kLogoInitialV);
  LoadSpriteFrame(s, b.sprite[1], kLogoInitialK);
}

void PlaceInitials(Saver& s, BouncingInitials& b) {
  Pc& pc = *s.pc;
  Randomize(pc);
  int16_t x[2], y[2];
  for (int i = 0; i < 2; ++i) {   // x before y, sprite 1 before sprite 2
    // Starts in 48..271 and, for y, 64..135: inside kMaxX and kMaxY.
    x[i] = static_cast<int16_t>(Random(pc, 224) + 48);
    y[i] = static_cast<int16_t>(Random(pc, 72) + 64);
  }
  ShowSprite(s, b.sprite[0], x[0], y[0]);
  ShowSprite(s, b.sprite[1], x[1], y[1]);
  b.vx[0] = -1;
  b.vy[0] = -2;
  b.vx[1] = 1;
  b.vy[1] = 2;
}

void StepInitials(BouncingInitials& b) {
  for (int i = 0; i < 2; ++i) {
    StepAxis(b.sprite[i].x, b.vx[i], b.dx[i], kMaxX);
    StepAxis(b.sprite[i].y, b.vy[i], b.dy[i], kMaxY);
  }
}

void MoveInitials(Saver& s, BouncingInitials& b) {
  MoveSprite(s, b.sprite[0], b.dx[0], b.dy[0]);
  MoveSprite(s, b.sprite[1], b.dx[1], b.dy[1]);
}
