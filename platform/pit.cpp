/*
 * Keeps channel 0 as a time on the machine's clock instead of a counter that ticks. A control word
 * on port 43h sets which bytes port 40h takes, and the last of them fixes the period and the next
 * edge. Reads work out the remaining count from that edge, or return the latched one.
 */
#include "platform/pit.h"

#include "platform/machine.h"

void PitWrite(Pc& pc, uint16_t port, uint8_t value) {
  Pit& pit = pc.pit;
  if (port == 0x43) {
    if ((value >> 6) != 0) return;   // only channel 0 is wired to anything we model
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) {               // counter latch command
      pit.latch = static_cast<uint16_t>(pc.now < pit.next_edge ? (pit.next_edge - pc.now) : 0);
      pit.read_high_next = false;
      return;
    }
    pit.access = access;
    pit.mode = (value >> 1) & 7;
    pit.high_next = false;
    return;
  }
  if (port != 0x40) return;
  uint16_t count;
  if (pit.access == 3) {
    if (!pit.high_next) {
      pit.low = value;
      pit.high_next = true;
      return;
    }
    pit.high_next = false;
    count = static_cast<uint16_t>(pit.low | (value << 8));
  } else if (pit.access == 1) {
    count = value;
  } else {
    count = static_cast<uint16_t>(value << 8);
  }
  pit.divisor = count == 0 ? 65536u : count;
  pit.next_edge = pc.now + pit.divisor;
  pc.Reschedule();
}

uint8_t PitRead(Pc& pc, uint16_t port) {
  Pit& pit = pc.pit;
  if (port != 0x40) return 0xFF;
  const uint16_t value = pit.latch != 0 ? pit.latch
                         : static_cast<uint16_t>(pc.now < pit.next_edge ? pit.next_edge - pc.now : 0);
  const uint8_t byte = pit.read_high_next ? Hi(value) : Lo(value);
  pit.read_high_next = !pit.read_high_next;
  // The latch lasts until the high byte is read, so both halves belong to one moment.
  if (!pit.read_high_next) pit.latch = 0;
  return byte;
}
