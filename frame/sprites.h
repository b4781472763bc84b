// The sprite engine: 48x64 pictures moved over the scene in the back buffer,
// each keeping what lay under it, with only the touched part brought to the screen.
//
// A sprite's position is the top-left corner of its cell. The cell is cut at the
// right and bottom edges of the screen only; keep positions at x >= 0, y >= 0
// (the savers keep them in 0..272 x 0..136, where the whole cell is visible).
// With x > 319 or y > 199 nothing is saved, drawn, restored or shown.
#pragma once

#include <cstdint>

struct Saver;

constexpr int kSpriteWidth = 48;
constexpr int kSpriteHeight = 64;
constexpr uint16_t kSpriteBytes = kSpriteWidth * kSpriteHeight;   // one frame: 64 rows of 48, colour 0 transparent
constexpr uint16_t kEraseQueueSize = 25;

// One moving object; owned by the saver (a module global), never allocated here.
struct Sprite {
  int16_t x, y;                        // top-left corner of the cell
  uint8_t image[kSpriteBytes];         // the current picture
  uint8_t background[kSpriteBytes];    // the back buffer under the cell at the last save; row r at 48r
  uint16_t trailing_blank_rows;        // all-zero rows at the bottom of the image, 0..64
};

// The engine's state of one run. The dirty rectangle holds the smallest and
// largest top-left corners of the sprites moved since the last FlushDirty.
struct SpriteEngine {
  int16_t min_x = 319, min_y = 199, max_x = 0, max_y = 0;
  Sprite* queue[kEraseQueueSize] = {};   // in the order added; erased last first
  uint16_t queue_count = 0;
};

// Copies the frame into the sprite's image and counts its trailing blank rows;
// position and saved background stay as they were.
void LoadSpriteFrame(Saver& s, Sprite& sprite, const uint8_t* frame);
// Places the sprite at (x, y): saves the background, draws it into the back
// buffer, copies its drawn rows to the screen at once, queues it for erasing.
void ShowSprite(Saver& s, Sprite& sprite, int16_t x, int16_t y);
// Widens the dirty rectangle by the old and the new corner, moves the sprite,
// saves the background at the new place, draws it into the back buffer and
// queues it. Erases nothing and leaves the screen alone.
void MoveSprite(Saver& s, Sprite& sprite, int16_t dx, int16_t dy);
// Puts the saved background back into the back buffer at the current position.
void EraseSprite(Saver& s, Sprite& sprite);
// Erases every queued sprite, the last added first, and empties the queue.
void EraseQueued(Saver& s);
// Copies the dirty rectangle, widened by 48 right and 64 down, to the screen and
// resets it. With nothing moved since the last flush it copies nothing.
void FlushDirty(Saver& s);
