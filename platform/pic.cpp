#include "platform/pic.h"

#include "platform/machine.h"

namespace {
// Priority order of the cascaded pair: 0, 1, then the slave's 8..15 in place of 2, then 3..7.
constexpr int kPriority[15] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};
}

int PicPendingByPriority(const Pic& pic) {
  for (int irq : kPriority) {
    const uint16_t bit = static_cast<uint16_t>(1u << irq);
    if (pic.isr & bit) return -1;              // same or higher priority in service
    if (irq >= 8 && (pic.isr & (1u << kIrqCascade))) return -1;
    if ((pic.irr & bit) && !(pic.imr & bit)) return irq;
  }
  return -1;
}

void PicWrite(Pc& pc, uint16_t port, uint8_t value) {
  Pic& pic = pc.pic;
  const bool slave = port == 0xA0 || port == 0xA1;
  if (port == 0x21 || port == 0xA1) {
    const uint16_t shift = slave ? 8 : 0;
    pic.imr = static_cast<uint16_t>((pic.imr & ~(0xFF << shift)) | (value << shift));
  } else if ((value & 0xE0) == kEoi) {   // non-specific end of interrupt
    const int first = slave ? 8 : 0;
    for (int i = 0; i < 8; ++i) {
      // The master's order is 0..7; the slave's 8..15.
      const uint16_t bit = static_cast<uint16_t>(1u << (first + i));
      if (pic.isr & bit) {
        pic.isr = static_cast<uint16_t>(pic.isr & ~bit);
        break;
      }
    }
  }
  pc.Reschedule();   // something held back may be deliverable now
}

uint8_t PicRead(Pc& pc, uint16_t port) {
  const Pic& pic = pc.pic;
  if (port == 0x21) return Lo(pic.imr);
  if (port == 0xA1) return Hi(pic.imr);
  return port == 0x20 ? Lo(pic.irr) : Hi(pic.irr);
}
