// Moving VK Logo: the logo's two initials bouncing over a black screen.
#include "savers/logomove/logomove.h"

#include "art/logo.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature = MakeSaverSignature(
    "\\\\SAVER\\ Moving VK Logo (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

constexpr int16_t kMaxX = 320 - kSpriteWidth, kMaxY = 200 - kSpriteHeight;   // 272, 136

// A sprite that would leave the area stands still on that axis for a frame
// and turns round.
void StepAxis(int16_t position, int16_t& velocity, int16_t& step, int16_t limit) {
  step = velocity;
  const int sum = position + step;
  if (sum > limit || sum < 0) {
    step = 0;
    velocity = static_cast<int16_t>(-velocity);
  }
}

}  // namespace

int LogoMoveMain(Pc& pc) {
  LogoMove& g = ModuleGlobals<LogoMove>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  if (!HasVgaOrMcga(s)) return 0;

  FadeOut(s, 1);   // one step: the text screen goes dark almost at once
  LoadSpriteFrame(s, g.sprite[0], kLogoInitialV);
  LoadSpriteFrame(s, g.sprite[1], kLogoInitialK);
  SetMode13(s);
  SetPalette(s, kLogoPalette, 0, 255);
  ScreenToBack(s);   // the black screen is the scene

  Randomize(pc);
  int16_t x[2], y[2];
  for (int i = 0; i < 2; ++i) {   // x before y, sprite 1 before sprite 2
    x[i] = static_cast<int16_t>(Random(pc, 224) + 48);
    y[i] = static_cast<int16_t>(Random(pc, 72) + 64);
  }
  ShowSprite(s, g.sprite[0], x[0], y[0]);
  ShowSprite(s, g.sprite[1], x[1], y[1]);
  g.vx[0] = -1;
  g.vy[0] = -2;
  g.vx[1] = 1;
  g.vy[1] = 2;
  g.delay = 1;

  do {
    ResetTicks(s);
    for (int i = 0; i < 2; ++i) {
      StepAxis(g.sprite[i].x, g.vx[i], g.dx[i], kMaxX);
      StepAxis(g.sprite[i].y, g.vy[i], g.dy[i], kMaxY);
    }
    EraseQueued(s);
    MoveSprite(s, g.sprite[0], g.dx[0], g.dy[0]);
    MoveSprite(s, g.sprite[1], g.dx[1], g.dy[1]);
    FlushDirty(s);
    WaitTicks(s, g.delay);
  } while (!InputPoll(s));

  FadeOut(s, 18);
  RestoreMode(s);
  return 0;
}

const ModuleInfo kLogoMoveModule = {"logomove", &LogoMoveMain, kSignature.bytes};
