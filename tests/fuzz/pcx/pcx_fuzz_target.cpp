// Fuzz target for the PCX decoder: the decode and one of its entry points, into
// destinations and tables of exactly their size so that AddressSanitizer sees
// any write outside them. Invariants: a known result code, the heap given back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "formats/pcx/pcx.h"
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
    StartGraphics(s);
    SetMode13(s);
  }
  fuzz_dir::Folder dir{"pcx"};
  std::unique_ptr<Pc> pc;
  Saver s{};
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pcx fuzz: %s\n", what);
    std::abort();
  }
}

void CheckResult(uint16_t r) {
  Check(r == kPcxOk || (r >= kPcxOpenFailed && r <= kPcxNot256Colour), "result code out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  Saver& s = rig.s;
  const uint16_t n = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);   // a block is at most 64 KB
  const uint32_t heap = MaxAvail(*rig.pc);

  // The one decode, into a destination and a table of exactly their size.
  {
    auto d = std::make_unique<PcxDecoder>();
    auto dest = std::make_unique<uint8_t[]>(64000);
    auto table = std::make_unique<uint8_t[]>(768);
    uint16_t result = 0;
    d->block = ByteReader(data, n);
    LoadPcx(s, *d, nullptr, dest.get(), table.get(), true, result);
    CheckResult(result);
    *d = PcxDecoder{};
    d->block = ByteReader(data, n);
    LoadPcx(s, *d, nullptr, nullptr, nullptr, true, result);   // nil destination and table
    CheckResult(result);
  }
  // One of the wrappers, through the machine's screen, back buffer and heap.
  uint8_t table[768];
  switch (size % 3) {
    case 0:
      CheckResult(LoadPcxMemory(s, data, n));
      break;
    case 1:
      CheckResult(LoadPcxMemoryBack(s, data, n, table));
      break;
    default:   // the file route reads the whole input, larger than a block or not
      if (std::FILE* f = std::fopen(rig.dir.File("FUZZ.PCX").c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        static const uint8_t kName[] = "\x0B" "C:\\FUZZ.PCX";
        CheckResult(LoadPcxFileBack(s, kName, table));
      }
      break;
  }
  Check(MaxAvail(*rig.pc) == heap, "the decoder did not give its heap back");
  return 0;
}
