// Fuzz target for the PCX decode alone: the input is a picture in memory,
// decoded into a destination and a table of exactly their size (so that
// AddressSanitizer sees any access outside them), then once more with neither,
// the palette going to the DAC. One machine for the whole run; no files.
// Invariants: a code a memory source can give, nothing touched on a refusal,
// 6-bit palette values, the heap given back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/pcx/pcx.h"
#include "frame/saver.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t kDestinationFill = 0xA5, kTableFill = 0xC3;

struct Rig {
  Rig() : pc(MachineConfig{}) {
    s.pc = &pc;
    std::memset(destination_fill.get(), kDestinationFill, kScreenBytes);
  }
  Pc pc;
  Saver s{};
  std::unique_ptr<PcxDecoder> decoder = std::make_unique<PcxDecoder>();
  std::unique_ptr<uint8_t[]> destination = std::make_unique<uint8_t[]>(kScreenBytes);
  std::unique_ptr<uint8_t[]> destination_fill = std::make_unique<uint8_t[]>(kScreenBytes);
  std::unique_ptr<uint8_t[]> table = std::make_unique<uint8_t[]>(768);
  // Whether the destination may hold anything but the fill: after a picture
  // was decoded (a refused one is checked to have left it alone).
  bool written = true;
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pcx decode fuzz: %s\n", what);
    std::abort();
  }
}

// The table (768 bytes) a word at a time, with one comparison at the end: the
// fuzzing build traces every comparison, and 768 of them per input add up.
uint64_t Word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

bool AllFill(const uint8_t* table) {
  uint64_t differ = 0;
  for (uint32_t i = 0; i < 768; i += 8) differ |= Word(table + i) ^ (kTableFill * 0x0101010101010101ull);
  return differ == 0;
}

bool AllSixBit(const uint8_t* table) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < 768; i += 8) bits |= Word(table + i);
  return (bits & 0xC0C0C0C0C0C0C0C0ull) == 0;
}

// A decoder as the wrappers take it from the heap: zeroed (its read buffer's
// old bytes are part of what a short source decodes to). In place, with no
// temporary to copy.
void Fresh(PcxDecoder& d, const uint8_t* data, uint16_t n) {
  ::new (&d) PcxDecoder{};
  d.block = ByteReader(data, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  const uint16_t n = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);   // a block is at most 64 KB
  const uint32_t heap = MaxAvail(rig.pc);
  uint8_t* destination = rig.destination.get();
  uint8_t* table = rig.table.get();
  if (rig.written) std::memset(destination, kDestinationFill, kScreenBytes);   // (one range to check, not two)
  std::memset(table, kTableFill, 768);

  PcxDecoder& d = *rig.decoder;
  Fresh(d, data, n);
  uint16_t result = 0xFFFF;
  LoadPcx(rig.s, d, nullptr, destination, table, true, result);
  // A memory source has no open, close or read to fail.
  Check(result == kPcxOk || result == kPcxUnknownHeader || result == kPcxNot256Colour, "result code out of range");
  rig.written = result == kPcxOk;
  if (result != kPcxOk) {
    Check(std::memcmp(destination, rig.destination_fill.get(), kScreenBytes) == 0, "a refused picture wrote pixels");
    Check(AllFill(table), "a refused picture wrote the palette");
  } else if (!AllFill(table)) {
    Check(AllSixBit(table), "a palette value above 63");
  }

  // No destination: only the palette, and it goes to the DAC.
  Fresh(d, data, n);
  uint16_t again = 0xFFFF;
  LoadPcx(rig.s, d, nullptr, nullptr, nullptr, true, again);
  Check(again == result, "the result depends on the destination");
  Check(MaxAvail(rig.pc) == heap, "the decoder did not give its heap back");
  return 0;
}
