// The toddler's frames and palette: the limits the walking saver and the sprite engine rely on.
#include <gtest/gtest.h>

#include <cstdint>

#include "art/baby.h"

namespace {

constexpr int kW = 48, kH = 64;

bool RowBlank(int frame, int y) {
  for (int x = 0; x < kW; ++x)
    if (kBabyFrames[frame][y * kW + x] != 0) return false;
  return true;
}

int BlankAtTop(int frame) {
  int n = 0;
  while (n < kH && RowBlank(frame, n)) ++n;
  return n;
}

int BlankAtBottom(int frame) {
  int n = 0;
  while (n < kH && RowBlank(frame, kH - 1 - n)) ++n;
  return n;
}

bool Black(int reg) {
  return kBabyPalette[reg * 3] == 0 && kBabyPalette[reg * 3 + 1] == 0 && kBabyPalette[reg * 3 + 2] == 0;
}

TEST(BabyArt, FigureSitsInTheMiddleOfEveryCell) {
  for (int f = 0; f < kBabyFrameCount; ++f) {
    SCOPED_TRACE(f);
    int top = BlankAtTop(f), bottom = BlankAtBottom(f);
    EXPECT_GE(top, 12);
    EXPECT_LE(top, 16);
    EXPECT_GE(bottom, 14);
    EXPECT_LE(bottom, 17);
  }
}

TEST(BabyArt, WalkingRightIsWalkingLeftMirrored) {
  for (int i = 0; i < 7; ++i)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(kBabyFrames[7 + i][y * kW + x], kBabyFrames[i][y * kW + (kW - 1 - x)])
            << "frame " << 7 + i << " at (" << x << ", " << y << ")";
}

TEST(BabyArt, PaletteIsSixBitWithTheToddlerInRegistersOneToFortyTwo) {
  for (int i = 0; i < 768; ++i) EXPECT_LE(kBabyPalette[i], 63) << "byte " << i;
  EXPECT_TRUE(Black(0));
  for (int reg = 1; reg <= 42; ++reg) EXPECT_FALSE(Black(reg)) << "register " << reg;
  for (int reg = 43; reg < 256; ++reg) EXPECT_TRUE(Black(reg)) << "register " << reg;
}

TEST(BabyArt, FramesUseThePaletteAndAllOfIt) {
  bool used[256] = {};
  for (int f = 0; f < kBabyFrameCount; ++f)
    for (int i = 0; i < kW * kH; ++i) used[kBabyFrames[f][i]] = true;
  for (int reg = 1; reg < 256; ++reg) {
    if (reg <= 42) EXPECT_TRUE(used[reg]) << "register " << reg << " is never drawn";
    else EXPECT_FALSE(used[reg]) << "register " << reg << " is black but drawn";
  }
}

// The legs are the lowest rows of the figure; each phase must move them against the one
// before it, the last against the first too, as the saver plays the phases in a loop.
// The rows are taken from each frame's own lowest row, so a figure that only moved up or
// down in its cell does not count as a step.
TEST(BabyArt, ConsecutivePhasesMoveTheLegs) {
  struct Set {
    const char* name;
    int first, count;
  };
  const Set sets[] = {{"left", 0, 7}, {"right", 7, 7}, {"up", 14, 4}, {"down", 18, 4}};
  for (const Set& s : sets) {
    for (int i = 0; i < s.count; ++i) {
      int a = s.first + i, b = s.first + (i + 1) % s.count;
      int low_a = kH - 1 - BlankAtBottom(a), low_b = kH - 1 - BlankAtBottom(b);
      int changed = 0;
      for (int k = 0; k < 10; ++k)
        for (int x = 0; x < kW; ++x)
          changed += kBabyFrames[a][(low_a - k) * kW + x] != kBabyFrames[b][(low_b - k) * kW + x];
      EXPECT_GE(changed, 30) << s.name << ": frames " << a << " and " << b;
    }
  }
}

}  // namespace
