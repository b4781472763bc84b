// VK Software: the logo picture full screen, slid sideways one pixel a frame
// as an endless band on the screen itself, reversing every 320 frames.
#include "savers/logosoft/logosoft.h"

#include "art/logo.h"
#include "formats/pcx/pcx.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature = MakeSaverSignature(
    "\\\\SAVER\\ VK Software (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

constexpr uint16_t kSweepFrames = 320;

struct LogoSoft {
  Saver s;
  uint16_t direction;   // 0: the picture moves left, 1: right
  uint16_t frames;      // since the last change of direction
  uint8_t delay;        // ticks per frame
  uint8_t* strip;       // image block of 2x200: the columns carried over the edge
};

// The two edge columns are carried while the shift is one, so the band is 319
// columns long and screen columns 0 and 319 always show the same one.
void ScrollFrame(LogoSoft& g) {
  Saver& s = g.s;
  if (g.direction == 0) {
    GetImage(s, 0, 0, 1, 199, g.strip);
    ScrollBoxLeft(s, 0, 0, 319, 199, 1);
    PutImage(s, 318, 0, g.strip, kPutCopy);
  } else {
    GetImage(s, 318, 0, 319, 199, g.strip);
    ScrollBoxRight(s, 0, 0, 319, 199, 1);
    PutImage(s, 0, 0, g.strip, kPutCopy);
  }
}

}  // namespace

int LogoSoftMain(Pc& pc) {
  LogoSoft& g = ModuleGlobals<LogoSoft>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  if (!HasVgaOrMcga(s)) return 0;

  FadeOut(s, 18);
  SetMode13(s);
  LoadPcxMemory(s, kLogoPcx, kLogoPcxSize);   // whatever it leaves on the screen is what scrolls
  g.direction = 0;
  g.frames = 0;
  g.delay = 1;
  g.strip = static_cast<uint8_t*>(GetMem(pc, ImageSize(0, 0, 1, 199)));

  do {
    ResetTicks(s);
    ScrollFrame(g);
    if (++g.frames == kSweepFrames) {
      g.frames = 0;
      g.direction ^= 1;
    }
    WaitTicks(s, g.delay);
  } while (!InputPoll(s));

  FadeOut(s, 18);
  RestoreMode(s);
  return 0;
}

const ModuleInfo kLogoSoftModule = {"logosoft", &LogoSoftMain, kSignature.bytes};
