// Starfield: 100 white stars flying out from the centre of the 640x480
// two-colour screen, every pixel through the BIOS and no pacing at all.
#include "savers/starfield/starfield.h"

#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature =
    MakeSaverSignature("\\\\SAVER\\ Starfield (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

constexpr uint16_t kMaxX = 639, kMaxY = 479;
constexpr uint16_t kCentreX = 320, kCentreY = 240;
constexpr uint8_t kStarColour = 15, kBlack = 0;

void WritePixel(Pc& pc, uint16_t x, uint16_t y, uint8_t colour) {
  Regs r;
  r.ax = Word(0x0C, colour);
  r.bx = 0;   // page 0
  r.cx = x;
  r.dx = y;
  Intr(pc, 0x10, r);
}

uint8_t ReadPixel(Pc& pc, uint16_t x, uint16_t y) {
  Regs r;
  r.ax = 0x0D00;
  r.bx = 0;
  r.cx = x;
  r.dx = y;
  Intr(pc, 0x10, r);
  return Lo(r.ax);
}

}  // namespace

void NewMotion(Pc& pc, Star& star) {
  star.vx = static_cast<int8_t>(10 - Random(pc, 20));
  star.vy = static_cast<int8_t>(10 - Random(pc, 20));
  star.wait = static_cast<uint8_t>(Random(pc, 50) + 5);
  star.shine = static_cast<uint8_t>(100 - star.wait);
}

void StarFrame(Pc& pc, Star (&stars)[kStarCount]) {
  int ahead = 4;   // far enough on for a fetch from memory to arrive
  for (Star& star : stars) {
    // Where a star further on goes next (past the end: the first ones, in the
    // next frame) is fetched meanwhile. Its dot was drawn a frame ago.
    const Star& next = stars[ahead];
    PrefetchPixel(pc, static_cast<uint16_t>(next.x + next.vx), static_cast<uint16_t>(next.y + next.vy));
    if (++ahead == kStarCount) ahead = 0;
    if (star.lit == 1) WritePixel(pc, star.x, star.y, kBlack);
    if (star.vx == 0 && star.vy == 0) NewMotion(pc, star);
    // Unsigned: a step past the left or top edge wraps high and counts as off.
    uint16_t nx = static_cast<uint16_t>(star.x + star.vx);
    uint16_t ny = static_cast<uint16_t>(star.y + star.vy);
    if (nx > kMaxX || ny > kMaxY) {
      NewMotion(pc, star);
      nx = kCentreX;
      ny = kCentreY;
    }
    if (star.wait == 0 && star.shine != 0) {
      star.lit = 0;
      // Never onto another star's dot, so erasing this one leaves that one.
      if (ReadPixel(pc, nx, ny) == kBlack) {
        WritePixel(pc, nx, ny, kStarColour);
        star.lit = 1;
      }
      --star.shine;
    } else {
      --star.wait;
      star.lit = 0;
    }
    star.x = nx;
    star.y = ny;
  }
}

int StarfieldMain(Pc& pc) {
  Starfield& g = ModuleGlobals<Starfield>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);

  FadeOut(s, 18);
  SetBiosMode(pc, 0x11);   // black, the BIOS's colours loaded again
  do {
    StarFrame(pc, g.stars);
  } while (!InputPoll(s));
  SetBiosMode(pc, 0x03);
  ConsoleClearScreen(pc);
  return 0;
}

const ModuleInfo kStarfieldModule = {"starfield", &StarfieldMain, kSignature.bytes};
