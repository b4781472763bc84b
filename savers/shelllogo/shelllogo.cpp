// Shell logo saver: the shell's logo animation MVXLOGO.FLI of the current
// directory, looping until a key or the mouse. No settings: the name is fixed.
#include "savers/shelllogo/shelllogo.h"

#include "formats/fli/fli.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature =
    MakeSaverSignature("\\\\SAVER\\ MenuVox Logo (VGA)//END/,MenuVox, screen saver module of the MenuVox shell");

constexpr uint8_t kAnimationName[] = "\x0BMVXLOGO.FLI";

struct Shelllogo {
  Saver s;
  uint8_t play_result;   // kept, not examined
};

}  // namespace

int ShelllogoMain(Pc& pc) {
  Shelllogo& g = ModuleGlobals<Shelllogo>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);

  FadeOut(s, 18);
  SetMode13(s);
  g.play_result = Lo(PlayFli(s, kAnimationName, -1, 2, true));
  KeyFlush(s);
  FadeOut(s, 18);
  RestoreMode(s);
  return 0;
}

const ModuleInfo kShelllogoModule = {"shelllogo", &ShelllogoMain, kSignature.bytes};
