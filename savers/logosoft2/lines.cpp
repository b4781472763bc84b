/*
 * Draws straight lines into a 320-byte-wide pixel surface and charges the run for the pixels
 * written. Three private routines do the drawing on whichever buffer they are given and return a
 * pixel count. The public functions choose the buffer and with it the kind of charge: the screen
 * costs video bytes, the back buffer memory bytes.
 */
#include "savers/logosoft2/lines.h"

#include <cstring>

#include "frame/saver.h"

namespace {

// Each returns the pixels it drew, for the time they cost.
uint32_t DrawHLine(uint8_t* buffer, int x1, int y, int x2, uint8_t colour) {
  // The ends must be in order before n is taken: a negative n would turn into a huge size in the
  // memset.
  if (x1 > x2) {
    const int t = x1;
    x1 = x2;
    x2 = t;
  }
  const int n = x2 - x1 + 1;
  std::memset(buffer + y * kScreenWidth + x1, colour, static_cast<size_t>(n));
  return static_cast<uint32_t>(n);
}

uint32_t DrawVLine(uint8_t* buffer, int x, int y1, int y2, uint8_t colour) {
  if (y1 > y2) {
    const int t = y1;
    y1 = y2;
    y2 = t;
  }
  for (int y = y1; y <= y2; ++y) buffer[y * kScreenWidth + x] = colour;
  return static_cast<uint32_t>(y2 - y1 + 1);
}

// Bresenham along the longer axis: one pixel per step of it, the other axis
// rounded to the nearest pixel, from the first end to the second.
uint32_t DrawLine(uint8_t* buffer, int x1, int y1, int x2, int y2, uint8_t colour) {
  // Level and upright lines leave here, a single point included, so both axes change in the
  // general case below.
  if (y1 == y2) return DrawHLine(buffer, x1, y1, x2, colour);
  if (x1 == x2) return DrawVLine(buffer, x1, y1, y2, colour);
  const int dx = x2 > x1 ? x2 - x1 : x1 - x2;
  const int dy = y2 > y1 ? y2 - y1 : y1 - y2;
  const int sx = x2 > x1 ? 1 : -1;
  const int sy = y2 > y1 ? 1 : -1;
  const int major = dx >= dy ? dx : dy;
  const int minor = dx >= dy ? dy : dx;
  int x = x1, y = y1;
  // Holds twice the distance from the midpoint, so it stays whole. From (0,0) to (4,2) it starts
  // at 2 * 2 - 4 = 0 and the rows come out as 0, 0, 1, 1, 2: an exact tie stays on the old row,
  // because only a value above 0 steps the minor axis.
  int error = 2 * minor - major;
  for (int i = 0; i <= major; ++i) {
    buffer[y * kScreenWidth + x] = colour;
    if (error > 0) {
      if (dx >= dy) y += sy;
      else x += sx;
      error -= 2 * major;
    }
    error += 2 * minor;
    if (dx >= dy) x += sx;
    else y += sy;
  }
  return static_cast<uint32_t>(major + 1);
}

void VideoWork(Saver& s, uint32_t pixels) { ChargeWork(*s.pc, Work::VideoBytes, pixels); }
void MemoryWork(Saver& s, uint32_t pixels) { ChargeWork(*s.pc, Work::MemoryBytes, pixels); }

}  // namespace

void HLine(Saver& s, int16_t x1, int16_t y, int16_t x2) {
  VideoWork(s, DrawHLine(s.gfx.screen, x1, y, x2, s.gfx.draw_colour));
}

void VLine(Saver& s, int16_t x, int16_t y1, int16_t y2) {
  VideoWork(s, DrawVLine(s.gfx.screen, x, y1, y2, s.gfx.draw_colour));
}

void Line(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  VideoWork(s, DrawLine(s.gfx.screen, x1, y1, x2, y2, s.gfx.draw_colour));
}

void HLineBack(Saver& s, int16_t x1, int16_t y, int16_t x2) {
  MemoryWork(s, DrawHLine(s.gfx.back, x1, y, x2, s.gfx.draw_colour));
}

void VLineBack(Saver& s, int16_t x, int16_t y1, int16_t y2) {
  MemoryWork(s, DrawVLine(s.gfx.back, x, y1, y2, s.gfx.draw_colour));
}

void LineBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  MemoryWork(s, DrawLine(s.gfx.back, x1, y1, x2, y2, s.gfx.draw_colour));
}
