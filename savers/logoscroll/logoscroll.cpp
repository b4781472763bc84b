// Another VK Logo: the logo picture scrolls as an endless band in the back
// buffer while the two initials bounce over it as sprites. Only the sprites'
// dirty rectangle is copied to the screen, so the picture is seen moving
// only there; elsewhere the screen keeps what it last showed.
#include "savers/logoscroll/logoscroll.h"

#include "art/logo.h"
#include "formats/pcx/pcx.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature = MakeSaverSignature(
    "\\\\SAVER\\ Another VK Logo (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

constexpr uint16_t kSweepFrames = 320;
void ScrollBand(LogoScroll& g) {
  Saver& s = g.s;
  if (g.direction == 0) {
    GetImageBack(s, 0, 0, 1, 199, g.strip);
    ScrollBoxLeftBack(s, 0, 0, 319, 199, 1);
    PutImageBack(s, 318, 0, g.strip, kPutCopy);
  } else {
    GetImageBack(s, 318, 0, 319, 199, g.strip);
    ScrollBoxRightBack(s, 0, 0, 319, 199, 1);
    PutImageBack(s, 0, 0, g.strip, kPutCopy);
  }
}

}  // namespace

int LogoScrollMain(Pc& pc) {
  LogoScroll& g = ModuleGlobals<LogoScroll>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  if (!HasVgaOrMcga(s)) return 0;

  FadeOut(s, 18);
  LoadInitials(s, g.initials);
  SetMode13(s);
  SetPalette(s, kLogoPalette, 0, 255);
  LoadPcxMemory(s, kLogoPcx, kLogoPcxSize);   // not checked: whatever is on the screen scrolls
  ScreenToBack(s);
  g.direction = 0;
  g.frames = 0;
  g.delay = 1;

  PlaceInitials(s, g.initials);
  g.strip = static_cast<uint8_t*>(GetMem(pc, ImageSize(0, 0, 1, 199)));

  do {
    ResetTicks(s);
    StepInitials(g.initials);
    EraseQueued(s);   // the back buffer holds the bare picture again
    ScrollBand(g);
    MoveInitials(s, g.initials);
    FlushDirty(s);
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

const ModuleInfo kLogoScrollModule = {"logoscroll", &LogoScrollMain, kSignature.bytes};
