// The PCX decoder's seeded mutation loop: the shared mutations plus the
// decoder's own header fields and its trailer marker.
#include "fuzz/fuzz_loop.h"
#include "fuzz/pcx/pcx_seeds.h"

namespace {

const uint16_t kPcxWords[] = {0, 1, 2, 199, 200, 201, 319, 320, 321, 640, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
const uint32_t kPcxFields[] = {1, 2, 3, 4, 6, 8, 10, 65, 66};   // version .. bytes per line

void PcxMutation(std::vector<uint8_t>& v, fuzz_loop::Random& r) {
  if (r.Below(4) == 0) {   // a trailer marker where the decoder looks for it
    if (v.size() >= 769) v[v.size() - 769] = 12;
    return;
  }
  const uint32_t at = kPcxFields[r.Below(sizeof kPcxFields / sizeof kPcxFields[0])];
  if (v.size() < at + 2) v.resize(at + 2);
  const uint16_t w = kPcxWords[r.Below(sizeof kPcxWords / sizeof kPcxWords[0])];
  v[at] = static_cast<uint8_t>(w);
  if (at >= 4) v[at + 1] = static_cast<uint8_t>(w >> 8);   // the first fields are single bytes
}

}  // namespace

int main(int argc, char** argv) { return fuzz_loop::Main(argc, argv, "pcx", PcxSeeds(), 100000, &PcxMutation); }
