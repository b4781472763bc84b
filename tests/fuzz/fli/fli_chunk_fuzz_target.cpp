// Fuzz target for one FLI/FLC chunk decoder, chosen at build time by
// MVX_FUZZ_CHUNK (the chunk type): the input is the chunk's data, decoded onto
// a screen of exactly 64000 bytes from libFuzzer's buffer of exactly the
// input's size, so AddressSanitizer sees any access outside either. One
// machine for the whole run (palette chunks go to its DAC); no files.
// Invariants: no access outside the screen or the data, the heap given back.
// (The count it returns is work done: overlapping writes count twice.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "formats/fli/fli.h"
#include "frame/graphics.h"
#include "platform/machine.h"

#ifndef MVX_FUZZ_CHUNK
#error "MVX_FUZZ_CHUNK names the chunk type to fuzz"
#endif

namespace {

struct Rig {
  Pc pc{MachineConfig{}};
  std::unique_ptr<uint8_t[]> screen = std::make_unique<uint8_t[]>(kScreenBytes);
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fli chunk %d fuzz: %s\n", MVX_FUZZ_CHUNK, what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size > kFliBufferSize) return 0;   // the player refuses such a chunk before decoding
  const uint32_t heap = MaxAvail(rig.pc);
  DecodeFliChunk(rig.pc, MVX_FUZZ_CHUNK, data, static_cast<uint32_t>(size), rig.screen.get());
  Check(MaxAvail(rig.pc) == heap, "the decoder took heap");
  return 0;
}
