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
  LoadSpriteFrame(s, g.sprite[0], kLogoInitialV);
  LoadSpriteFrame(s, g.sprite[1], kLogoInitialK);
  SetMode13(s);
  SetPalette(s, kLogoPalette, 0, 255);
  LoadPcxMemory(s, kLogoPcx, kLogoPcxSize);   // not checked: whatever is on the screen scrolls
  ScreenToBack(s);
  g.direction = 0;
  g.frames = 0;
  g.delay = 1;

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
  g.strip = static_cast<uint8_t*>(GetMem(pc, ImageSize(0, 0, 1, 199)));

  do {
    ResetTicks(s);
    for (int i = 0; i < 2; ++i) {
      StepAxis(g.sprite[i].x, g.vx[i], g.dx[i], kMaxX);
      StepAxis(g.sprite[i].y, g.vy[i], g.dy[i], kMaxY);
    }
    EraseQueued(s);   // the back buffer holds the bare picture again
    ScrollBand(g);
    MoveSprite(s, g.sprite[0], g.dx[0], g.dy[0]);
    MoveSprite(s, g.sprite[1], g.dx[1], g.dy[1]);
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
