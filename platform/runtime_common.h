// Pieces of the run time written once for the virtual PC and the DOS build.
// Freestanding.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// The generator's state from the DOS time of day.
inline uint32_t RandomSeedOf(const DosTime& t) {
  return (static_cast<uint32_t>(t.second * 256 + t.hundredths) << 16) | static_cast<uint32_t>(t.hour * 256 + t.minute);
}

// One step of the generator: a number 0..n-1.
inline uint16_t NextRandom(uint32_t& seed, uint16_t n) {
  seed = seed * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(seed) * n) >> 32);
}

// A key through the BIOS. An extended key is returned as 0, then its scan
// code (kept in `pending_scan`) on the next call.
inline uint8_t ReadKeyThroughBios(Pc& pc, uint8_t& pending_scan) {
  if (pending_scan != 0) {
    const uint8_t scan = pending_scan;
    pending_scan = 0;
    return scan;
  }
  Regs r;
  r.ax = 0x0000;
  Intr(pc, 0x16, r);
  if (Lo(r.ax) == 0) pending_scan = Hi(r.ax);
  return Lo(r.ax);
}

// One character of the console library on the 80x25 text screen `text` at the
// cursor kept in the BIOS data area: CR, LF (scrolling at the bottom row), and
// any other written grey on black when the screen is in a text mode, the
// cursor moving on and wrapping at column 80 either way.
inline void PutTextChar(uint8_t* text, uint8_t& col, uint8_t& row, bool text_mode, char c) {
  if (c == '\r') {
    col = 0;
    return;
  }
  if (c != '\n') {
    if (text_mode) {
      uint8_t* cell = text + (row * 80 + col) * 2;
      cell[0] = static_cast<uint8_t>(c);
      cell[1] = 0x07;
    }
    if (++col < 80) return;
    col = 0;
  }
  if (++row > 24) {
    row = 24;
    __builtin_memmove(text, text + 160, 160 * 24);
    for (int i = 0; i < 80; ++i) {
      text[160 * 24 + i * 2] = ' ';
      text[160 * 24 + i * 2 + 1] = 0x07;
    }
  }
}
