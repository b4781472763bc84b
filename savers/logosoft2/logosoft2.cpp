// VK Software 2: the logo kept still in the back buffer and redrawn on the
// screen through a cycle of eight full-screen transitions.
#include "savers/logosoft2/logosoft2.h"

#include "art/logo.h"
#include "formats/pcx/pcx.h"
#include "frame/lifecycle.h"
#include "savers/logosoft2/transitions.h"

namespace {

[[gnu::used]] constinit const auto kSignature =
    MakeSaverSignature("\\\\SAVER\\ VK Software 2 (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

struct Logosoft2 {
  Saver s;
  uint8_t logo_palette[768];   // the picture's own palette, from the decoder
};

using Transition = void (*)(Saver&, uint8_t direction, uint8_t delay);

struct CycleStep {
  Transition transition;
  uint8_t direction;
};

constexpr uint8_t kDelay = 1;

constexpr CycleStep kCycle[] = {
    {&MirrorBandWipe, kMirrorDown},     {&MirrorBandWipe, kMirrorUp},
    {&SmearWipe, kSmearRightToLeft},    {&SmearWipe, kSmearLeftToRight},
    {&StripeWipe, kStripeRightToLeft},  {&StripeWipe, kStripeLeftToRight},
    {&SlideIn, kSlideFromRight},        {&SlideIn, kSlideFromLeft},
};

}  // namespace

int Logosoft2Main(Pc& pc) {
  Logosoft2& g = ModuleGlobals<Logosoft2>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  if (!HasVgaOrMcga(s)) return 0;

  FadeOut(s, 18);
  SetMode13(s);   // black until the first transition draws
  LoadPcxMemoryBack(s, kLogoPcx, kLogoPcxSize, g.logo_palette);   // result not examined
  SetPalette(s, g.logo_palette, 0, 255);
  // Input is looked at only between transitions; a transition runs to its end.
  while (s.event.kind == kEventNone) {
    for (const CycleStep& step : kCycle) {
      if (s.event.kind == kEventNone) PollKey(s, s.event);
      if (s.event.kind == kEventNone) PollPointer(s, s.event);
      if (s.event.kind != kEventNone) break;
      BackToScreen(s);
      step.transition(s, step.direction, kDelay);
    }
  }
  KeyFlush(s);
  FadeOut(s, 18);
  RestoreMode(s);
  return 0;
}

const ModuleInfo kLogosoft2Module = {"logosoft2", &Logosoft2Main, kSignature.bytes};
