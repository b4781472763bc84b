// The tick service: a 16-bit count of timer interrupts, pacing, the fast timer.
#pragma once

#include <cstdint>

#include "platform/pc.h"

struct Saver;

struct TickService {
  uint16_t counter;        // wraps from 65535 to 0
  Vector startup_vector;   // INT 8 as found at start-up
  uint8_t fast_flag;       // 1 while the fast timer is on
  Vector pre_fast;         // INT 8 as SetFastTimer found it
  uint16_t fast_accumulator;
};

void StartTicks(Saver& s);
void ResetTicks(Saver& s);
void WaitTicks(Saver& s, uint16_t n);
void SetFastTimer(Saver& s);
void RestoreTimer(Saver& s);
