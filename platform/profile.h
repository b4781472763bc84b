// The machine profile: what unpaced work costs in virtual time.
//
// One typical VGA PC of the early nineties, so that work without pacing of its
// own (BIOS pixel calls, the line library's pixels, bulk copies) takes about as
// long as it did there. Costs are in 1/256 interval-timer clocks.
#pragma once

#include <cstdint>

#include "platform/hardware.h"

struct MachineProfile {
  const char* name;
  uint32_t call;          // any platform call: the instructions around it
  uint32_t port;          // one IN or OUT on the ISA bus
  uint32_t interrupt;     // INT and IRET, and the handler's own entry
  uint32_t bios_video;    // an INT 10h function other than the pixel calls
  uint32_t bios_pixel;    // INT 10h 0Ch (write pixel) in a planar mode
  uint32_t bios_pixel_read;   // INT 10h 0Dh (read pixel) in a planar mode
  uint32_t video_byte;    // one byte to or from video memory (16-bit ISA VGA)
  uint32_t memory_byte;   // one byte within system memory
  uint32_t graph_line;    // the line library's set-up of one line (clipping, registers)
  uint32_t graph_pixel;   // one pixel of a line: bit mask out, latch read, write
};

constexpr uint32_t NanosToCost(uint32_t ns) {
  return static_cast<uint32_t>((static_cast<uint64_t>(ns) * kPitHz * 256 + 500000000ull) / 1000000000ull);
}

// A 33 MHz 486DX with a 16-bit ISA VGA card.
constexpr MachineProfile kPc486Vga = {
    "486DX-33, 16-bit ISA VGA",
    NanosToCost(150),    // call
    NanosToCost(1000),   // port
    NanosToCost(3000),   // interrupt
    NanosToCost(20000),  // bios_video
    // Write pixel in a planar mode: INT/IRET and register saves, the address
    // (a multiply by 80) and the bit mask, about 80 instructions of shadowed
    // ROM (~11 us); eight graphics-controller OUTs on the ISA bus (set/reset,
    // enable, function, bit mask and their restores, ~8 us); the latch read
    // and the write (~1 us).
    NanosToCost(20000),  // bios_pixel
    // Read pixel: the same entry and address, then per plane a read-map OUT
    // and a read (four of each, ~6 us).
    NanosToCost(16000),  // bios_pixel_read
    NanosToCost(180),    // video_byte: ~5.5 MB/s to the card
    NanosToCost(30),     // memory_byte
    NanosToCost(12000),  // graph_line
    NanosToCost(2000),   // graph_pixel
};
