// The logo's two initials bouncing over a scene as sprites: what logoscroll
// and logomove share.
#pragma once

#include <cstdint>

#include "frame/saver.h"

struct BouncingInitials {
  Sprite sprite[2];       // V, then K
  int16_t vx[2], vy[2];   // velocities, pixels per frame
  int16_t dx[2], dy[2];   // this frame's steps
};

// Both frames into the sprites; may come before the mode is set.
void LoadInitials(Saver& s, BouncingInitials& b);
// Seeds the generator, shows both at random places over the back buffer's
// scene and gives them their first velocities.
void PlaceInitials(Saver& s, BouncingInitials& b);
// This frame's steps: one that would leave the area stands still on that
// axis for the frame and turns round.
void StepInitials(BouncingInitials& b);
// Moves both, V first, into the back buffer (after EraseQueued).
void MoveInitials(Saver& s, BouncingInitials& b);
