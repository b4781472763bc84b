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
