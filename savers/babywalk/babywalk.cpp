// Babywalk: one sprite on a black field. It draws a direction and a number of
// three-pixel steps, walks them with the animation of its facing, turns to face
// a wall it cannot pass and stands until the next draw.
#include "savers/babywalk/babywalk.h"

#include <cstring>

#include "art/baby.h"
#include "frame/lifecycle.h"

namespace {

[[gnu::used]] constinit const auto kSignature = MakeSaverSignature(
    "\\\\SAVER\\ Watch a baby walking (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

constexpr int16_t kStep = 3;
constexpr int16_t kRightWall = 272, kBottomWall = 136;   // last corners with the whole cell on screen
constexpr int16_t kStartX = 136, kStartY = 48;           // centred horizontally
constexpr uint8_t kStepDelay = 2;

// Where each facing's frames start in the artwork.
constexpr int kFirstArtFrame[5] = {0, 0, 7, 14, 18};

void CopyFrames(Babywalk& g) {
  for (uint8_t facing = kFacingLeft; facing <= kFacingDown; ++facing) {
    for (uint8_t f = 1; f <= kBabyFrameCounts[facing]; ++f) {
      auto* block = static_cast<uint8_t*>(GetMem(*g.s.pc, kSpriteBytes));
      std::memcpy(block, kBabyFrames[kFirstArtFrame[facing] + f - 1], kSpriteBytes);
      g.frames[facing][f] = block;
    }
  }
  ChargeWork(*g.s.pc, Work::MemoryBytes, static_cast<uint32_t>(kBabyFrameCount) * kSpriteBytes);
}

void Step(Babywalk& g) {
  Saver& s = g.s;
  Sprite& baby = g.baby;
  ResetTicks(s);
  g.previous_facing = g.facing;
  g.previous_frame = g.frame;
  g.dx = 0;
  g.dy = 0;
  if (g.hold_count <= 0) {
    g.move_choice = Random(*s.pc, 4);
    g.hold_count = static_cast<int16_t>(Random(*s.pc, 20));
  }
  --g.hold_count;
  switch (g.move_choice) {
    case 0: g.dx = -kStep; break;
    case 1: g.dx = kStep; break;
    case 2: g.dy = -kStep; break;
    default: g.dy = kStep; break;
  }
  if (g.dx < 0) g.facing = kFacingLeft;
  else if (g.dx > 0) g.facing = kFacingRight;
  else if (g.dy < 0) g.facing = kFacingUp;
  else if (g.dy > 0) g.facing = kFacingDown;
  // The facing is already set: a toddler that walks into a wall turns to face it.
  if (baby.x + g.dx > kRightWall || baby.x + g.dx < 0) g.dx = 0;
  if (baby.y + g.dy > kBottomWall || baby.y + g.dy < 0) g.dy = 0;
  if (g.dx == 0 && g.dy == 0) {
    g.frame = 1;   // standing
  } else if (g.facing != g.previous_facing) {
    g.frame = 1;
  } else if (++g.frame > kBabyFrameCounts[g.facing]) {
    g.frame = 1;
  }
  const bool changed = g.frame != g.previous_frame || g.dx != 0 || g.dy != 0 || g.facing != g.previous_facing;
  if (changed) {
    LoadSpriteFrame(s, baby, g.frames[g.facing][g.frame]);
    EraseSprite(s, baby);
    MoveSprite(s, baby, g.dx, g.dy);
    FlushDirty(s);
    WaitTicks(s, g.step_delay);
  }
}

}  // namespace

int BabywalkMain(Pc& pc) {
  Babywalk& g = ModuleGlobals<Babywalk>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);
  if (!HasVgaOrMcga(s)) return 0;

  FadeOut(s, 18);
  CopyFrames(g);
  LoadSpriteFrame(s, g.baby, g.frames[kFacingLeft][1]);
  SetMode13(s);
  SetPalette(s, kBabyPalette, 0, 255);   // shown at once, not faded in
  ScreenToBack(s);
  ShowSprite(s, g.baby, kStartX, kStartY);
  g.facing = kFacingLeft;
  g.frame = 1;
  g.step_delay = kStepDelay;
  Randomize(pc);
  do {
    Step(g);
  } while (!InputPoll(s));
  FadeOut(s, 18);   // the display stays in mode 13h, all colours black
  return 0;
}

const ModuleInfo kBabywalkModule = {"babywalk", &BabywalkMain, kSignature.bytes};
