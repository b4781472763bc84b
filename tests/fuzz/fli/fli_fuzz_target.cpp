// Fuzz target for the FLI player. The input is taken as a FLIC file twice:
// its chunks, found the way the player walks them, go to the chunk decoders
// from buffers of exactly their size onto a screen of exactly 64000 bytes (so
// AddressSanitizer sees any read or write outside); and the whole player plays
// it from a DOS file. Invariants: a known result code, and the heap, the file,
// INT 9 and the timer given back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/fli/fli.h"
#include "frame/saver.h"
#include "fuzz/fuzz_dir.h"
#include "platform/machine.h"

namespace {

struct Rig {
  Rig() {
    MachineConfig config;
    config.drives = {{'C', dir.Path()}};
    pc = std::make_unique<Pc>(config);
    s.pc = pc.get();
    StartTicks(s);
    StartGraphics(s);
    StartEvents(s);
    SetMode13(s);
  }
  fuzz_dir::Folder dir{"fli"};
  std::unique_ptr<Pc> pc;
  Saver s{};
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fli fuzz: %s\n", what);
    std::abort();
  }
}

uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The chunks as the player would meet them, each decoded on its own.
void DecodeChunks(Pc& pc, const uint8_t* data, size_t size, uint8_t* screen) {
  size_t at = 128;
  if (size >= 84 && Le(data + 4, 2) == kFlcMagic) at = Le(data + 80, 4);
  int chunks_left = 4096;   // enough for every seed; bounds the time per input
  while (at + 16 <= size && chunks_left > 0) {
    if (Le(data + at + 4, 2) != kFliFrameMagic) return;
    uint32_t count = Le(data + at + 6, 2);
    at += 16;
    while (count-- > 0 && at + 6 <= size && chunks_left-- > 0) {
      uint32_t length = Le(data + at, 4);
      const uint16_t type = static_cast<uint16_t>(Le(data + at + 4, 2));
      if (type == kChunkFliCopy && length == 64004) length = 64006;
      if (length < 6 || length - 6 > kFliBufferSize) return;
      const size_t n = std::min<size_t>(length - 6, size - at - 6);
      std::vector<uint8_t> chunk(data + at + 6, data + at + 6 + n);   // exactly its size
      DecodeFliChunk(pc, type, chunk.data(), static_cast<uint32_t>(chunk.size()), screen);
      at += 6 + n;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  Saver& s = rig.s;
  Pc& pc = *rig.pc;

  auto screen = std::make_unique<uint8_t[]>(kScreenBytes);
  DecodeChunks(pc, data, size, screen.get());
  // A type the decoders know, on the raw input as one chunk's data.
  static const uint16_t kTypes[] = {kChunkColor256, kChunkDeltaFlc, kChunkColor64, kChunkDeltaFli,
                                    kChunkBlack,    kChunkByteRun,  kChunkFliCopy, 18};
  if (size > 0) {
    std::vector<uint8_t> chunk(data + 1, data + std::min<size_t>(size, 65536));
    DecodeFliChunk(pc, kTypes[data[0] % 8], chunk.data(), static_cast<uint32_t>(chunk.size()), screen.get());
  }

  if (std::FILE* f = std::fopen(rig.dir.File("FUZZ.FLI").c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const uint32_t heap = MaxAvail(pc);
  const Vector int9 = pc.vectors[0x09], int8 = pc.vectors[0x08];
  const bool loop = (size & 1) != 0;
  // The file's own delay only when it is short: a long one costs only virtual
  // time, but thousands of its ticks per frame of real work.
  const bool short_delay = size >= 18 && Le(data + 16, 2) <= 100 && (size < 20 || Le(data + 18, 2) == 0);
  const int16_t speed = (size & 2) != 0 && short_delay ? -1 : 0;
  // Looping never ends by itself: a key, once the hook is in, stops it.
  if (loop) pc.AddInput(PendingInput{pc.now + kPitHz / 1000, PendingInput::Kind::KeyByte, 0x39, 0, 0, 0, false});
  static const uint8_t kName[] = "\x0B" "C:\\FUZZ.FLI";
  const uint16_t r = PlayFli(s, kName, speed, 2, loop);
  Check(r == kFliOk || (r >= kFliOpenFailed && r <= kFliNoMemory) || r == kFliStopped, "result code out of range");
  Check(MaxAvail(pc) == heap, "the player did not give its buffer back");
  Check(pc.vectors[0x09] == int9, "INT 9 not given back");
  Check(pc.vectors[0x08] == int8 && s.ticks.fast_flag == 0 && pc.pit.divisor == 65536, "timer not given back");
  for (const auto& file : pc.dos.files) Check(file.file == nullptr, "the file was left open");
  // Drain the key and whatever the BIOS stored, so the next input starts clean.
  pc.AdvanceTo(pc.now + kPitHz / 50);
  uint8_t* bda = RealPtr(pc, 0x40, 0);
  bda[kBdaKbdHead] = bda[kBdaKbdTail];
  return 0;
}
