// The mode-13h graphics layer: box scrolls, image blocks, fades.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/rig.h"

namespace {

// The fixture starts the rig, switches to mode 13h and paints a pattern into the screen. A test
// then compares At, the pixel now, with Was, the pixel of the copy taken in SetUp, so any write
// the test did not expect shows up.
class Graphics13 : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.StartAll();
    SetMode13(rig.s);
    // A screen whose every pixel differs from its neighbours.
    for (int i = 0; i < 64000; ++i) rig.s.gfx.screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
    // The copy has to follow the fill, since both Was and the whole-screen comparisons take it as
    // the state before the call under test.
    std::memcpy(before, rig.s.gfx.screen, 64000);
  }
  uint8_t At(int x, int y) const { return rig.s.gfx.screen[y * 320 + x]; }
  uint8_t Was(int x, int y) const { return before[y * 320 + x]; }

  Rig rig;
  uint8_t before[64000];
};

struct ScrollCase {
  int16_t x1, y1, x2, y2, n;
  bool left;
};

class Scrolls : public Graphics13, public ::testing::WithParamInterface<ScrollCase> {};

// The expected picture is worked out pixel by pixel over the whole screen, so a scroll that writes
// outside its box fails as surely as one that moves the wrong columns.
TEST_P(Scrolls, MoveTheSurvivorsAndKeepTheEdge) {
  const ScrollCase c = GetParam();
  if (c.left) ScrollBoxLeft(rig.s, c.x1, c.y1, c.x2, c.y2, c.n);
  else ScrollBoxRight(rig.s, c.x1, c.y1, c.x2, c.y2, c.n);
  // w is the number of columns that survive, as both corners belong to the box. For x 10 to 50 and
  // n = 7 it is 41 - 7 = 34. With n = 41 it is 0 and with n = 60 it is -19, and then the box must
  // stay as it was.
  const int w = c.x2 - c.x1 + 1 - c.n;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t expected = Was(x, y);
      const bool inside = y >= c.y1 && y <= c.y2 && x >= c.x1 && x <= c.x2;
      if (inside && w > 0) {
        // Scrolling left by 7, columns 10 to 43 take their pixels from 17 to 50, while columns 44
        // to 50 keep their old content and are not cleared.
        if (c.left && x < c.x1 + w) expected = Was(x + c.n, y);
        // Scrolling right mirrors this: columns 17 to 50 take their pixels from 10 to 43, and
        // columns 10 to 16 stay.
        if (!c.left && x >= c.x1 + c.n) expected = Was(x - c.n, y);
      }
      ASSERT_EQ(At(x, y), expected) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boxes, Scrolls,
                         ::testing::Values(ScrollCase{0, 0, 319, 199, 1, true}, ScrollCase{0, 0, 319, 199, 1, false},
                                           ScrollCase{10, 20, 50, 30, 7, true}, ScrollCase{10, 20, 50, 30, 7, false},
                                           ScrollCase{10, 20, 50, 30, 41, true},   // n = width: nothing moves
                                           ScrollCase{10, 20, 50, 30, 60, false}),
                         [](const ::testing::TestParamInfo<ScrollCase>& i) {
                           // GoogleTest needs unique names of letters, digits and underscores. Two
                           // boxes are scrolled in both directions by the same n, so the direction
                           // must be part of the name, as in Box10_20_50_30Left7.
                           const ScrollCase& c = i.param;
                           return "Box" + std::to_string(c.x1) + "_" + std::to_string(c.y1) + "_" +
                                  std::to_string(c.x2) + "_" + std::to_string(c.y2) + (c.left ? "Left" : "Right") +
                                  std::to_string(c.n);
                         });

TEST_F(Graphics13, ScrollBackTwinsWorkOnTheBackBuffer) {
  std::memcpy(rig.s.gfx.back, before, 64000);
  ScrollBoxLeftBack(rig.s, 0, 0, 319, 199, 1);
  EXPECT_EQ(rig.s.gfx.back[0], before[1]);
  EXPECT_EQ(rig.s.gfx.back[319], before[319]);
  ScrollBoxRightBack(rig.s, 0, 0, 319, 0, 2);
  // This scroll works on the result of the first one. Back pixel 0 already holds before[1], and
  // moving it right by 2 brings that value to pixel 2.
  EXPECT_EQ(rig.s.gfx.back[2], before[1]);
  EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, before, 64000));   // the screen is untouched
}

// Builds an image block by hand: width and height as 16-bit words with the low byte first, a
// reserved word, then w * h pixels of one byte each, row after row.
std::vector<uint8_t> Block(uint16_t w, uint16_t h, uint8_t fill) {
  std::vector<uint8_t> b(6 + w * h, fill);
  b[0] = Lo(w);
  b[1] = Hi(w);
  b[2] = Lo(h);
  b[3] = Hi(h);
  b[4] = b[5] = 0xEE;   // reserved
  return b;
}

struct ClipCase {
  int16_t x, y;
  int columns, rows;   // what is drawn of a 48x64 block
};

class PutClipping : public Graphics13, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(PutClipping, ClipsAtTheRightAndBottomOnly) {
  const ClipCase c = GetParam();
  const auto block = Block(48, 64, 0xAB);
  PutImage(rig.s, c.x, c.y, block.data(), kPutCopy);
  int drawn = 0;
  // A pixel counts as drawn when it differs from the copy, and the whole screen is counted, so
  // pixels that wrap into the next row would raise the total.
  for (int i = 0; i < 64000; ++i) drawn += rig.s.gfx.screen[i] != before[i];
  int expected = 0;
  for (int y = c.y; y < c.y + c.rows; ++y)
    for (int x = c.x; x < c.x + c.columns; ++x) expected += Was(x, y) != 0xAB;
  EXPECT_EQ(drawn, expected);
  // An empty result has no last pixel to look at. Otherwise the bottom right pixel of the clipped
  // area proves that the drawing reaches its edge.
  if (c.columns > 0 && c.rows > 0) {
    EXPECT_EQ(At(c.x + c.columns - 1, c.y + c.rows - 1), 0xAB);
  }
}

// At (300, 150) there is room for 320 - 300 = 20 columns and 200 - 150 = 50 rows. At (272, 136)
// the block ends exactly on the last column and row, so nothing is cut.
INSTANTIATE_TEST_SUITE_P(Edges, PutClipping,
                         ::testing::Values(ClipCase{0, 0, 48, 64}, ClipCase{300, 10, 20, 64}, ClipCase{320, 10, 0, 0},
                                           ClipCase{10, 190, 48, 10}, ClipCase{272, 136, 48, 64},
                                           ClipCase{300, 150, 20, 50}, ClipCase{10, 200, 0, 0},
                                           ClipCase{-1, 10, 0, 0}),   // x = FFFFh unsigned: right of the screen
                         [](const ::testing::TestParamInfo<ClipCase>& i) {
                           // A minus sign is not allowed in a test name, so -1 becomes Minus1.
                           const auto n = [](int v) { return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v); };
                           return "At" + n(i.param.x) + "_" + n(i.param.y);
                         });

struct ModeCase {
  uint16_t mode;
  uint8_t src, dst, result;
};

class WriteModes : public Graphics13, public ::testing::WithParamInterface<ModeCase> {};

// The block is 3x2 at (5, 5), so it covers columns 5 to 7 of rows 5 and 6. The checks take its
// first pixel, its last one, and the pixel just right of the last, which must keep the destination
// value.
TEST_P(WriteModes, CombineSourceAndDestination) {
  const ModeCase c = GetParam();
  std::memset(rig.s.gfx.back, c.dst, 64000);
  const auto block = Block(3, 2, c.src);
  PutImageBack(rig.s, 5, 5, block.data(), c.mode);
  EXPECT_EQ(rig.s.gfx.back[5 * 320 + 5], c.result);
  EXPECT_EQ(rig.s.gfx.back[6 * 320 + 7], c.result);
  EXPECT_EQ(rig.s.gfx.back[6 * 320 + 8], c.dst);
}

// The values tell the modes apart: mode 1 gives 0x0F xor 0xF3 = 0xFC, mode 2 gives the or, mode 3
// gives 0x3C and 0xF0 = 0x30. In mode 5 a zero source pixel leaves the destination alone, and so
// does the unknown mode 999.
INSTANTIATE_TEST_SUITE_P(Modes, WriteModes,
                         ::testing::Values(ModeCase{0, 0x0F, 0xF0, 0x0F}, ModeCase{0, 0x00, 0xF0, 0x00},
                                           ModeCase{1, 0x0F, 0xF3, 0xFC}, ModeCase{2, 0x0F, 0xF0, 0xFF},
                                           ModeCase{3, 0x3C, 0xF0, 0x30}, ModeCase{4, 0x00, 0x12, 0xFF},
                                           ModeCase{5, 0x00, 0x12, 0x12}, ModeCase{5, 0x07, 0x12, 0x07},
                                           ModeCase{999, 0x00, 0x12, 0x12}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                           char name[40];
                           std::snprintf(name, sizeof name, "Mode%d_Src%02X_Dst%02X", i.param.mode, i.param.src, i.param.dst);
                           return std::string(name);
                         });

TEST_F(Graphics13, GetThenPutLeavesTheScreenAsItWas) {
  std::vector<uint8_t> block(ImageSize(17, 3, 80, 40));
  // Both corners are included: 80 - 17 + 1 = 64 columns and 40 - 3 + 1 = 38 rows, plus the six
  // header bytes.
  EXPECT_EQ(block.size(), 64u * 38 + 6);
  block[4] = block[5] = 0x5A;
  GetImage(rig.s, 17, 3, 80, 40, block.data());
  EXPECT_EQ(block[0] | block[1] << 8, 64);
  EXPECT_EQ(block[2] | block[3] << 8, 38);
  EXPECT_EQ(block[4], 0x5A);   // reserved word untouched
  // Rows 3 to 40 are wiped first, otherwise the comparison would pass even if PutImage drew
  // nothing.
  std::memset(rig.s.gfx.screen + 3 * 320, 0, 320 * 38);
  PutImage(rig.s, 17, 3, block.data(), kPutCopy);
  for (int y = 3; y <= 40; ++y)
    for (int x = 17; x <= 80; ++x) ASSERT_EQ(At(x, y), Was(x, y));
}

TEST_F(Graphics13, CopyBoxOrdersItsCorners) {
  std::memset(rig.s.gfx.back, 9, 64000);
  // The corners are given as bottom right, then top left. The same box, (20, 10) to (40, 30) with
  // its edges included, must be copied.
  CopyBoxToScreen(rig.s, 40, 30, 20, 10);
  EXPECT_EQ(At(20, 10), 9);
  EXPECT_EQ(At(40, 30), 9);
  EXPECT_EQ(At(41, 30), Was(41, 30));
  EXPECT_EQ(At(20, 31), Was(20, 31));
}

TEST(Modes, SetMode13KeepsTheRememberedModeWhenAlreadyIn13h) {
  Rig rig;
  rig.StartAll();
  EXPECT_EQ(rig.s.gfx.remembered_mode, 3);
  Regs r;
  // AH = 0 is the BIOS call to set a video mode and AL = 2 is the mode.
  r.ax = 0x0002;
  Intr(*rig.pc, 0x10, r);
  SetMode13(rig.s);
  // The second call finds mode 13h already set. If it remembered that mode, RestoreMode would stay
  // in graphics and never get back to mode 2.
  SetMode13(rig.s);
  EXPECT_EQ(rig.s.gfx.remembered_mode, 2);
  RestoreMode(rig.s);
  EXPECT_EQ(rig.pc->VideoMode(), 2);
}

// Fades: one pass per timer tick, steps + 1 passes, halves rounded away from zero.
struct FadeTrace {
  std::vector<std::vector<uint8_t>> dac;   // the DAC at every tick
  Rig* rig;
};

// Runs as an interrupt handler. The data pointer given with the vector leads to the trace, to
// which each tick adds a full copy of the DAC.
void RecordDac(Pc& pc, Regs&, void* data) {
  auto& t = *static_cast<FadeTrace*>(data);
  t.dac.emplace_back(pc.vga.dac.begin(), pc.vga.dac.end());
}

struct FadeCase {
  uint16_t steps;
  uint32_t ticks;   // how long the fade lasts
};

class Fades : public ::testing::TestWithParam<FadeCase> {};

TEST_P(Fades, LastStepsPlusOneTicksAndEndOnTheTarget) {
  Rig rig;
  rig.StartAll();
  SetMode13(rig.s);
  const uint16_t before = rig.s.ticks.counter;
  FadeOut(rig.s, GetParam().steps);
  // The subtraction is done in int, so the cast back to 16 bits keeps the difference right even if
  // the counter wraps during the fade.
  EXPECT_EQ(static_cast<uint16_t>(rig.s.ticks.counter - before), GetParam().ticks);
  for (uint8_t v : rig.pc->vga.dac) ASSERT_EQ(v, 0);
}

// Zero steps last as long as one step, 2 ticks, so the count is treated as at least 1.
INSTANTIATE_TEST_SUITE_P(Steps, Fades,
                         ::testing::Values(FadeCase{18, 19}, FadeCase{1, 2}, FadeCase{0, 2}, FadeCase{5, 6}),
                         [](const ::testing::TestParamInfo<FadeCase>& i) { return "Steps" + std::to_string(i.param.steps); });

TEST(Fade, PassesRoundHalvesAwayFromZero) {
  Rig rig;
  rig.StartAll();
  SetMode13(rig.s);
  FadeTrace trace{{}, &rig};
  // The BIOS timer handler calls vector 1Ch on each tick, which makes it the place to sample the
  // DAC.
  DosSetVector(*rig.pc, 0x1C, Vector{&RecordDac, &trace});
  uint8_t start[768] = {}, target[768] = {};
  start[0] = 0;  target[0] = 1;    // +0.5 -> 1
  start[1] = 1;  target[1] = 0;    // -0.5 -> 0 (1 - 1)
  start[2] = 10; target[2] = 13;   // +1.5 -> 12
  start[3] = 13; target[3] = 10;   // -1.5 -> 11
  SetPalette(rig.s, start, 0, 255);
  // Ticks recorded before the fade are dropped, so that entry 0 is pass 0.
  trace.dac.clear();
  // Registers 0 and 1 cover the six bytes 0 to 5, which include the four components set above. Two
  // steps make three passes, and the middle one lies exactly on the halves.
  FadeToPalette(rig.s, target, 0, 1, 2);
  // Each pass ends at a tick, so the DAC at the ticks is pass 0, 1, 2.
  ASSERT_GE(trace.dac.size(), 3u);
  const auto& mid = trace.dac[1];
  EXPECT_EQ(mid[0], 1);
  EXPECT_EQ(mid[1], 0);
  EXPECT_EQ(mid[2], 12);
  EXPECT_EQ(mid[3], 11);
  EXPECT_EQ(trace.dac[2][2], 13);
  EXPECT_EQ(trace.dac[0][2], 10);
  EXPECT_EQ(rig.pc->vga.dac[2 * 3], start[6]);   // outside first..last: untouched
}

TEST(Fade, FadeOut18TakesAboutOneSecondOfVirtualTime) {
  Rig rig;
  rig.StartAll();
  const double t0 = rig.Seconds();
  FadeOut(rig.s, 18);
  // One tick is 65536 timer counts, about 0.055 s, so 19 ticks are about 1.04 s. The tolerance of
  // one tick is needed because the fade may start anywhere within a tick.
  EXPECT_NEAR(rig.Seconds() - t0, 19 * 65536.0 / kPitHz, 65536.0 / kPitHz);
}

TEST(Palette, SetPaletteUsesTheTableByRegisterNumber) {
  Rig rig;
  rig.StartAll();
  uint8_t table[768];
  // DAC components have six bits, so the values stay below 64 and can be read back unchanged.
  for (int i = 0; i < 768; ++i) table[i] = static_cast<uint8_t>(i % 64);
  SetPalette(rig.s, table, 100, 101);
  // Register 100 starts at byte 300 of both the DAC and the table. A table read from its beginning
  // would put 0 here instead of 300 % 64 = 44.
  EXPECT_EQ(rig.pc->vga.dac[300], table[300]);
  EXPECT_EQ(rig.pc->vga.dac[305], table[305]);
  uint8_t back[768] = {};
  GetPalette(rig.s, back, 100, 101);
  EXPECT_EQ(0, std::memcmp(back + 300, table + 300, 6));
  // The byte before the range stays zero, so GetPalette writes only the registers asked for. The
  // DAC range ends at byte 305.
  EXPECT_EQ(back[299], 0);
}

}  // namespace
