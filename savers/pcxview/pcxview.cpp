// PCX viewer saver: the picture named under "PCX" in the shell's settings file
// (MVXLOGO.PCX by default) rises out of white and sinks into black, over and
// over, until a key or the mouse.
#include "savers/pcxview/pcxview.h"

#include "formats/pcx/pcx.h"
#include "formats/settings/settings.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature =
    MakeSaverSignature("\\\\SAVER\\ PCX Viewer, see MENUVOX.INI (VGA)//END/,MenuVox, screen saver module of the MenuVox shell");

struct Pcxview {
  Saver s;
  uint8_t picture_name[256];
  uint8_t palette[768];   // zeros unless the picture carries one
  uint8_t load_result;
};

}  // namespace

int PcxviewMain(Pc& pc) {
  Pcxview& g = ModuleGlobals<Pcxview>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  StringFromText("MVXLOGO.PCX", g.picture_name);

  uint8_t path[256], key[256], section[256];   // the settings come before the fade here
  SettingsFilePath(pc, path);
  if (SettingsFile* settings = MakeSettingsFile(pc, path, 10, 10)) {
    StringFromText("PCX", key);
    StringFromText("[ScreenSaver]", section);
    ReadString(*settings, key, section, g.picture_name, g.picture_name);
    FreeSettingsFile(settings);
  }
  FadeOut(s, 18);
  SetMode13(s);
  g.load_result = Lo(LoadPcxFileBack(s, g.picture_name, g.palette));
  if (g.load_result == 0) {
    // An event is only looked for once a whole cycle has run.
    while (s.event.kind == kEventNone) {
      ClearScreen(s);
      FadeToColor(s, 63, 63, 63, 18);
      BackToScreen(s);
      FadeToPalette(s, g.palette, 0, 255, 18);
      FadeOut(s, 18);
      InputPoll(s);
    }
  }
  FadeOut(s, 18);
  RestoreMode(s);
  return 0;
}

const ModuleInfo kPcxviewModule = {"pcxview", &PcxviewMain, kSignature.bytes};
