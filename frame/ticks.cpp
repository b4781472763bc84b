/*
 * Counts timer interrupts through a handler on INT 8 and can run the timer faster for a while.
 * StartTicks comes first, since both handlers chain to the vector it saves. The counter rises
 * inside the interrupt while WaitTicks polls it, so a wait is measured from the last ResetTicks.
 */
#include "frame/ticks.h"

#include "frame/saver.h"

namespace {

void StandardTickHandler(Pc& pc, Regs& r, void* data) {
  auto& s = *static_cast<Saver*>(data);
  CallVector(pc, s.ticks.startup_vector, r);   // keeps the BIOS clock and acknowledges
  ++s.ticks.counter;
}

void FastTickHandler(Pc& pc, Regs& r, void* data) {
  auto& s = *static_cast<Saver*>(data);
  const uint16_t before = s.ticks.fast_accumulator;
  s.ticks.fast_accumulator = static_cast<uint16_t>(before + kFastTimerDivisor);
  ++s.ticks.counter;
  // A sum below the old value means the 16 bits wrapped: 65536 timer clocks have passed, one
  // period of the standard rate.
  if (s.ticks.fast_accumulator < before) {
    CallVector(pc, s.ticks.startup_vector, r);   // the BIOS clock keeps its 18.2 Hz
  } else {
    // Without the chained handler the interrupt must be acknowledged here, or the controller holds
    // back the next ticks.
    OutPort(pc, 0x20, 0x20);
  }
}

void ProgramTimer(Pc& pc, uint16_t count) {
  OutPort(pc, 0x43, 0x36);   // channel 0, low then high byte, mode 3
  OutPort(pc, 0x40, static_cast<uint8_t>(count & 0xFF));
  OutPort(pc, 0x40, static_cast<uint8_t>(count >> 8));
}

void TicksExit(Pc& pc, void* data) {
  auto& s = *static_cast<Saver*>(data);
  if (s.ticks.fast_flag == 1) RestoreTimer(s);
  DosSetVector(pc, 0x08, s.ticks.startup_vector);
}

}  // namespace

void StartTicks(Saver& s) {
  s.ticks.startup_vector = DosGetVector(*s.pc, 0x08);
  DosSetVector(*s.pc, 0x08, Vector{&StandardTickHandler, &s});
  AddExitStep(*s.pc, &TicksExit, &s);
}

void ResetTicks(Saver& s) { s.ticks.counter = 0; }

void WaitTicks(Saver& s, uint16_t n) {
  while (s.ticks.counter < n) WaitForInterrupt(*s.pc);
}

void SetFastTimer(Saver& s) {
  s.ticks.fast_flag = 1;
  s.ticks.fast_accumulator = 0;
  s.ticks.pre_fast = DosGetVector(*s.pc, 0x08);
  DosSetVector(*s.pc, 0x08, Vector{&FastTickHandler, &s});
  ProgramTimer(*s.pc, kFastTimerDivisor);
}

void RestoreTimer(Saver& s) {
  if (s.ticks.fast_flag != 1) return;
  // The timer chip takes a count of 0 as 65536, the standard rate.
  ProgramTimer(*s.pc, 0);
  DosSetVector(*s.pc, 0x08, s.ticks.pre_fast);
  s.ticks.fast_flag = 0;
}
