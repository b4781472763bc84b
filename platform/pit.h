// Interval timer (8253/8254), channel 0 only.
//
// Port 43h takes a control word, port 40h the count, low byte then high byte
// in access mode 3. Channel 0 drives IRQ 0 once per count (mode 3 gives one
// rising edge per period; other modes are treated alike). A count of 0 is 65536.
// Simpler than the chip: a new count starts a fresh period when its last byte
// is written, and a read of port 40h gives the remaining count of that period.
#pragma once

#include <cstdint>

struct Pit {
  uint32_t divisor = 65536;
  uint64_t next_edge = 0;     // clock of the next IRQ 0 edge
  uint8_t mode = 3;
  uint8_t access = 3;         // 1 low only, 2 high only, 3 low then high
  bool high_next = false;     // in access mode 3, the next byte is the high one
  uint8_t low = 0;
  bool read_high_next = false;
  uint16_t latch = 0;
};

struct Pc;
void PitWrite(Pc& pc, uint16_t port, uint8_t value);
uint8_t PitRead(Pc& pc, uint16_t port);
