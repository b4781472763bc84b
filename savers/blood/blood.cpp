// Blood: red vertical colour ramps, animated by cycling 99 colour registers
// once per vertical retrace.
#include "savers/blood/blood.h"

#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature =
    MakeSaverSignature("\\\\SAVER\\ Blood (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

constexpr uint8_t kFirstRegister = 35;   // register r is tied to n = 135 - r
constexpr uint16_t kTopIndex = 100, kBottomIndex = 2;

struct Blood {
  Saver s;
  uint16_t cycle;   // wraps; the first update uses 1
};

void ColumnFill(Blood& g) {
  Pc& pc = *g.s.pc;
  uint8_t* video = RealPtr(pc, 0xA000, 0);
  Randomize(pc);
  uint16_t step = 1;
  for (int x = 0; x < kScreenWidth; ++x) {
    uint16_t b = Random(pc, 65);
    for (int y = 0; y < kScreenHeight; ++y) {
      if (b > 64) b = 1;   // the overshoot is dropped, not wrapped
      video[y * kScreenWidth + x] = static_cast<uint8_t>(kFirstRegister + b);
      b = static_cast<uint16_t>(b + step);
    }
    step = static_cast<uint16_t>(Random(pc, 5) + 1);
  }
  ChargeWork(pc, Work::VideoBytes, kScreenBytes);
}

void PaletteUpdate(Blood& g) {
  Pc& pc = *g.s.pc;
  ++g.cycle;
  OutPort(pc, 0x3C8, kFirstRegister);
  WaitVerticalRetrace(g.s);
  // The 99 colours in one string of port writes, byte for byte as one at a time.
  uint8_t colours[(kTopIndex - kBottomIndex + 1) * 3];
  uint8_t* out = colours;
  for (uint16_t n = kTopIndex; n >= kBottomIndex; --n) {
    const uint16_t k = static_cast<uint16_t>(g.cycle + n);
    *out++ = static_cast<uint8_t>(1 - (k & 0x3C));
    *out++ = 0;
    *out++ = static_cast<uint8_t>(1 - (k & 0x41));
  }
  OutPortBytes(pc, 0x3C9, colours, sizeof colours);
}

}  // namespace

int BloodMain(Pc& pc) {
  Blood& g = ModuleGlobals<Blood>(pc);
  Saver& s = g.s;
  BindSaver(s, pc);
  StartTicks(s);   // blood links no console library
  StartGraphics(s);
  StartEvents(s);
  CopySignature(s, kSignature.bytes);

  FadeOut(s, 18);
  SetBiosMode(pc, 0x13);   // straight through the BIOS: no mode is remembered
  ColumnFill(g);
  do {
    PaletteUpdate(g);
  } while (!InputPoll(s));
  FadeOut(s, 18);
  SetBiosMode(pc, 0x02);
  return 0;
}

const ModuleInfo kBloodModule = {"blood", &BloodMain, kSignature.bytes};
