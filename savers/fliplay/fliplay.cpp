// FLI player saver: the animation named under "FLI" in the shell's settings
// file (MVXLOGO.FLI by default), looping until a key or the mouse.
#include "savers/fliplay/fliplay.h"

#include <cstring>

#include "formats/fli/fli.h"
#include "formats/settings/settings.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature =
    MakeSaverSignature("\\\\SAVER\\ FLI Player, see MENUVOX.INI (VGA)//END/,MenuVox, screen saver module of the MenuVox shell");

struct Fliplay {
  Saver s;
  uint8_t animation_name[256];
  uint8_t play_result;   // kept, not examined
};

}  // namespace

int FliplayMain(Pc& pc) {
  Fliplay& g = ModuleGlobals<Fliplay>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  StringFromText("MVXLOGO.FLI", g.animation_name);

  FadeOut(s, 18);   // before the settings are read
  uint8_t path[256], key[256], section[256];
  SettingsFilePath(pc, path);
  if (SettingsFile* settings = MakeSettingsFile(pc, path, 10, 10)) {
    StringFromText("FLI", key);
    StringFromText("[ScreenSaver]", section);
    ReadString(*settings, key, section, g.animation_name, g.animation_name);
    FreeSettingsFile(settings);
  }
  SetMode13(s);
  g.play_result = Lo(PlayFli(s, g.animation_name, -1, 2, true));
  KeyFlush(s);   // the player passed the stopping key on to the BIOS
  FadeOut(s, 18);
  RestoreMode(s);
  return 0;
}

const ModuleInfo kFliplayModule = {"fliplay", &FliplayMain, kSignature.bytes};
