// Interrupt controllers (8259A master and slave), as far as the modules need:
// request, in-service and mask registers and the non-specific end of interrupt.
//
// An IRQ is delivered when it is requested, not masked, the processor's
// interrupt flag is set and no IRQ of the same or higher priority is in service.
// So an IRQ 0 that its handler never acknowledges (20h to port 20h) holds back
// the next one, and every lower one, as on the real machine. One request is
// latched per line; further edges while it waits are lost.
#pragma once

#include <cstdint>

struct Pic {
  uint16_t irr = 0;   // bit n: IRQ n requested (8..15 on the slave)
  uint16_t isr = 0;   // bit n: IRQ n in service
  uint16_t imr = 0;   // bit n: IRQ n masked
};

struct Pc;
void PicWrite(Pc& pc, uint16_t port, uint8_t value);
uint8_t PicRead(Pc& pc, uint16_t port);
int PicPendingByPriority(const Pic& pic);
// The IRQ to deliver now, or -1.
inline int PicPending(const Pic& pic) {
  if ((pic.irr & ~pic.imr) == 0) return -1;   // the usual case: nothing requested
  return PicPendingByPriority(pic);
}
