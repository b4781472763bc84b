/*
 * Drives mode 13h graphics with two buffers of one byte per pixel: the screen at A000h and a back
 * buffer on the heap. StartGraphics must run first, because it sets both pointers that the drawing
 * calls rely on. The private helpers work on a bare buffer, and the public calls choose the buffer
 * and charge the work, as video bytes for the screen and memory bytes for the back buffer. The
 * fades all end in FadeToPalette, which is paced by the saver's tick counter.
 */
#include "frame/graphics.h"

#include <cstring>

#include "frame/saver.h"

namespace {

// Input status register 1: bit 0 while the display is blanked (every line's
// end, and the whole vertical blanking), bit 3 during the vertical retrace.
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;

void VideoWork(Saver& s, uint32_t bytes) { ChargeWork(*s.pc, Work::VideoBytes, bytes); }

// Moves the box's pixels n columns to the left. With x1 = 0, x2 = 9 and n = 2, columns 2 to 9 land
// on 0 to 7, while 8 and 9 keep their old pixels for the caller to redraw. A shift of the whole
// width or more changes nothing. The box is not clipped, so it must lie on the screen.
void ScrollLeft(uint8_t* buffer, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n) {
  const int w = x2 - x1 + 1 - n;
  if (w <= 0) return;
  for (int y = y1; y <= y2; ++y) {
    uint8_t* row = buffer + y * kScreenWidth;
    std::memmove(row + x1, row + x1 + n, static_cast<size_t>(w));
  }
}

// The mirror case: here the n leftmost columns keep their old pixels.
void ScrollRight(uint8_t* buffer, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n) {
  const int w = x2 - x1 + 1 - n;
  if (w <= 0) return;
  for (int y = y1; y <= y2; ++y) {
    uint8_t* row = buffer + y * kScreenWidth;
    std::memmove(row + x1 + n, row + x1, static_cast<size_t>(w));   // overlap-safe
  }
}

// Corners in the wrong order give 0, so that no work is charged for an empty box.
uint32_t BoxBytes(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  return w > 0 && h > 0 ? static_cast<uint32_t>(w * h) : 0;
}

// A block is the width and the height as little-endian words, two bytes left unwritten, and the
// pixels row by row from offset 6. PutBlock and ImageSize depend on this layout.
void GetBlock(const uint8_t* buffer, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* block) {
  const uint16_t w = static_cast<uint16_t>(x2 - x1 + 1), h = static_cast<uint16_t>(y2 - y1 + 1);
  block[0] = Lo(w);
  block[1] = Hi(w);
  block[2] = Lo(h);
  block[3] = Hi(h);
  for (uint16_t row = 0; row < h; ++row) {
    std::memcpy(block + 6 + row * w, buffer + (y1 + row) * kScreenWidth + x1, w);
  }
}

// Returns the bytes written.
uint32_t PutBlock(uint8_t* buffer, int16_t x, int16_t y, const uint8_t* block, uint16_t mode) {
  const uint16_t w = static_cast<uint16_t>(block[0] | (block[1] << 8));
  const uint16_t h = static_cast<uint16_t>(block[2] | (block[3] << 8));
  // A negative coordinate turns into a large one, -1 into 65535, so a block that starts left of or
  // above the screen is left out whole. Only the right and bottom edges clip.
  const auto ux = static_cast<uint16_t>(x), uy = static_cast<uint16_t>(y);
  uint16_t cols = w, rows = h;
  if (static_cast<uint32_t>(ux) + w > kScreenWidth) {
    if (ux >= kScreenWidth) return 0;
    cols = static_cast<uint16_t>(kScreenWidth - ux);
  }
  if (static_cast<uint32_t>(uy) + h > kScreenHeight) {
    if (uy >= kScreenHeight) return 0;
    rows = static_cast<uint16_t>(kScreenHeight - uy);
  }
  for (uint16_t r = 0; r < rows; ++r) {
    // Rows in the block stay w bytes apart even when fewer columns are drawn.
    const uint8_t* src = block + 6 + static_cast<uint32_t>(r) * w;
    uint8_t* dst = buffer + (uy + r) * kScreenWidth + ux;
    switch (mode) {
      case kPutCopy: std::memcpy(dst, src, cols); break;
      case kPutXor: for (uint16_t c = 0; c < cols; ++c) dst[c] ^= src[c]; break;
      case kPutOr: for (uint16_t c = 0; c < cols; ++c) dst[c] |= src[c]; break;
      case kPutAnd: for (uint16_t c = 0; c < cols; ++c) dst[c] &= src[c]; break;
      case kPutNot: for (uint16_t c = 0; c < cols; ++c) dst[c] = static_cast<uint8_t>(~src[c]); break;
      // Any other mode draws with colour 0 as transparent.
      default:
        for (uint16_t c = 0; c < cols; ++c) {
          if (src[c] != 0) dst[c] = src[c];
        }
        break;
    }
  }
  return static_cast<uint32_t>(rows) * cols;
}

// Halves away from zero.
int RoundHalfAway(double v) { return v >= 0 ? static_cast<int>(v + 0.5) : -static_cast<int>(-v + 0.5); }

}  // namespace

void StartGraphics(Saver& s) {
  Regs r;
  r.ax = 0x1A00;
  Intr(*s.pc, 0x10, r);
  s.gfx.vga_kind = 0;
  // The BIOS returns 1Ah in AL only when it knows this call; otherwise the kind stays 0. Codes 7
  // and 8 stand for VGA, 0Ah to 0Ch for MCGA.
  if (Lo(r.ax) == 0x1A) {
    const uint8_t code = Lo(r.bx);
    if (code == 7 || code == 8) s.gfx.vga_kind = 2;
    else if (code >= 0x0A && code <= 0x0C) s.gfx.vga_kind = 1;
  }
  // Text mode 3 is what RestoreMode sets if SetMode13 has not noted another mode.
  s.gfx.remembered_mode = 3;
  s.gfx.draw_colour = 15;
  s.gfx.back = static_cast<uint8_t*>(GetMem(*s.pc, kScreenBytes));
  s.gfx.screen = RealPtr(*s.pc, 0xA000, 0);
  ClearBackBuffer(s);
}

void SetBiosMode(Pc& pc, uint8_t mode) {
  Regs r;
  r.ax = mode;
  Intr(pc, 0x10, r);
}

void SetMode13(Saver& s) {
  Regs r;
  r.ax = 0x0F00;
  Intr(*s.pc, 0x10, r);
  // Mode 13h itself is not noted, so a second call does not lose the mode to go back to.
  if (Lo(r.ax) != 0x13) s.gfx.remembered_mode = Lo(r.ax);
  SetBiosMode(*s.pc, 0x13);
}

void RestoreMode(Saver& s) { SetBiosMode(*s.pc, s.gfx.remembered_mode); }

void ClearScreen(Saver& s) {
  std::memset(s.gfx.screen, 0, kScreenBytes);
  VideoWork(s, kScreenBytes);
}

void ClearBackBuffer(Saver& s) {
  std::memset(s.gfx.back, 0, kScreenBytes);
  ChargeWork(*s.pc, Work::MemoryBytes, kScreenBytes);
}

void ScreenToBack(Saver& s) {
  std::memcpy(s.gfx.back, s.gfx.screen, kScreenBytes);
  VideoWork(s, kScreenBytes);
}

void BackToScreen(Saver& s) {
  std::memcpy(s.gfx.screen, s.gfx.back, kScreenBytes);
  VideoWork(s, kScreenBytes);
}

void CopyBoxToScreen(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  // The corners may come in either order, but they are not clipped to the screen.
  if (y1 > y2) {
    const int16_t t = y1;
    y1 = y2;
    y2 = t;
  }
  if (x1 > x2) {
    const int16_t t = x1;
    x1 = x2;
    x2 = t;
  }
  const int w = x2 - x1 + 1;
  for (int y = y1; y <= y2; ++y) {
    std::memcpy(s.gfx.screen + y * kScreenWidth + x1, s.gfx.back + y * kScreenWidth + x1, static_cast<size_t>(w));
  }
  VideoWork(s, BoxBytes(x1, y1, x2, y2));
}

void ScrollBoxLeft(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n) {
  ScrollLeft(s.gfx.screen, x1, y1, x2, y2, n);
  VideoWork(s, 2 * BoxBytes(x1, y1, x2, y2));   // read and written back over the bus
}

void ScrollBoxRight(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n) {
  ScrollRight(s.gfx.screen, x1, y1, x2, y2, n);
  VideoWork(s, 2 * BoxBytes(x1, y1, x2, y2));
}

void ScrollBoxLeftBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n) {
  ScrollLeft(s.gfx.back, x1, y1, x2, y2, n);
  ChargeWork(*s.pc, Work::MemoryBytes, BoxBytes(x1, y1, x2, y2));
}

void ScrollBoxRightBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t n) {
  ScrollRight(s.gfx.back, x1, y1, x2, y2, n);
  ChargeWork(*s.pc, Work::MemoryBytes, BoxBytes(x1, y1, x2, y2));
}

uint16_t ImageSize(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  // The 6 bytes are the block's header: a box of 16 by 16 needs 262 bytes. The result has 16 bits,
  // so the box must stay below 64 KB.
  return static_cast<uint16_t>((y2 - y1 + 1) * (x2 - x1 + 1) + 6);
}

void GetImage(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* block) {
  GetBlock(s.gfx.screen, x1, y1, x2, y2, block);
  VideoWork(s, BoxBytes(x1, y1, x2, y2));
}

void GetImageBack(Saver& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* block) {
  GetBlock(s.gfx.back, x1, y1, x2, y2, block);
  ChargeWork(*s.pc, Work::MemoryBytes, BoxBytes(x1, y1, x2, y2));
}

void PutImage(Saver& s, int16_t x, int16_t y, const uint8_t* block, uint16_t mode) {
  VideoWork(s, PutBlock(s.gfx.screen, x, y, block, mode));
}

void PutImageBack(Saver& s, int16_t x, int16_t y, const uint8_t* block, uint16_t mode) {
  ChargeWork(*s.pc, Work::MemoryBytes, PutBlock(s.gfx.back, x, y, block, mode));
}

void WaitVerticalRetrace(Saver& s) {
  Pc& pc = *s.pc;
  // A retrace already under way is waited out first, so that the caller gets a whole one from its
  // start and not the rest of one.
  while ((InPort(pc, kInputStatus) & kVerticalRetrace) != 0) {}
  while ((InPort(pc, kInputStatus) & kVerticalRetrace) == 0) {}
}

void SetPalette(Saver& s, const uint8_t* table, uint8_t first, uint8_t last) {
  Pc& pc = *s.pc;
  // Only the first index is sent, since the DAC moves to the next colour after every three bytes.
  OutPort(pc, 0x3C8, first);
  // Each byte at the start of a horizontal blanking, so that the load shows no snow.
  if (last >= first) OutPortBytesInBlanking(pc, 0x3C9, table + first * 3, (last - first + 1) * 3u);
}

void GetPalette(Saver& s, uint8_t* table, uint8_t first, uint8_t last) {
  Pc& pc = *s.pc;
  OutPort(pc, 0x3C7, first);
  // The table is indexed by colour number, not from the start of the range; entries outside first
  // to last stay untouched.
  for (int j = first * 3; j <= last * 3 + 2; ++j) table[j] = InPort(pc, 0x3C9);
}

void FadeToPalette(Saver& s, const uint8_t* target, uint8_t first, uint8_t last, uint16_t steps) {
  uint8_t goal[768], current[768], start[768];
  // All 768 bytes are copied whatever the range, so target must be a full palette.
  std::memcpy(goal, target, sizeof goal);
  std::memset(current, 0, sizeof current);
  GetPalette(s, current, first, last);
  std::memcpy(start, current, sizeof start);
  if (steps == 0) steps = 1;
  // Round 0 loads the starting colours and the last round has f = 1, which lands exactly on the
  // goal. From 10 to 63 in 4 steps, round 1 adds 13.25, rounded to 13, and gives 23.
  for (uint32_t i = 0; i <= steps; ++i) {
    // Noted before the palette is worked out and loaded, so that this time counts towards the tick
    // awaited below. The counter must be running, or the wait does not end.
    const uint16_t noted = s.ticks.counter;
    const double f = static_cast<double>(i) / static_cast<double>(steps);
    for (int j = first * 3; j <= last * 3 + 2; ++j) {
      const int diff = static_cast<int>(goal[j]) - static_cast<int>(start[j]);
      current[j] = static_cast<uint8_t>(start[j] + RoundHalfAway(diff * f));
    }
    SetPalette(s, current, first, last);
    while (s.ticks.counter == noted) WaitForInterrupt(*s.pc);
  }
}

void FadeToColor(Saver& s, uint8_t red, uint8_t green, uint8_t blue, uint16_t steps) {
  uint8_t table[768];
  for (int i = 0; i < 256; ++i) {
    table[i * 3 + 0] = red;
    table[i * 3 + 1] = green;
    table[i * 3 + 2] = blue;
  }
  FadeToPalette(s, table, 0, 255, steps);
}

void FadeOut(Saver& s, uint16_t steps) { FadeToColor(s, 0, 0, 0, steps); }
