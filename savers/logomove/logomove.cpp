// Moving VK Logo: the logo's two initials bouncing over a black screen.
#include "savers/logomove/logomove.h"

#include "art/logo.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature = MakeSaverSignature(
    "\\\\SAVER\\ Moving VK Logo (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

}  // namespace

int LogoMoveMain(Pc& pc) {
  LogoMove& g = ModuleGlobals<LogoMove>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  if (!HasVgaOrMcga(s)) return 0;

  FadeOut(s, 1);   // one step: the text screen goes dark almost at once
  LoadInitials(s, g.initials);
  SetMode13(s);
  SetPalette(s, kLogoPalette, 0, 255);
  ScreenToBack(s);   // the black screen is the scene

  PlaceInitials(s, g.initials);
  g.delay = 1;

  do {
    ResetTicks(s);
    StepInitials(g.initials);
    EraseQueued(s);
    MoveInitials(s, g.initials);
    FlushDirty(s);
    WaitTicks(s, g.delay);
  } while (!InputPoll(s));

  FadeOut(s, 18);
  RestoreMode(s);
  return 0;
}

const ModuleInfo kLogoMoveModule = {"logomove", &LogoMoveMain, kSignature.bytes};
