// The planar modes of the virtual VGA: mode sets with their default colours,
// the BIOS pixel calls and what the monitor shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "frame/graphics.h"
#include "host/display.h"
#include "platform/machine.h"

namespace {

// BIOS call 0Ch: the colour goes in AL, the column in CX and the row in DX. Bit 7 of the colour
// asks for an XOR with the pixel already there.
void WritePixel(Pc& pc, uint16_t x, uint16_t y, uint8_t colour) {
  Regs r;
  r.ax = Word(0x0C, colour);
  r.cx = x;
  r.dx = y;
  Intr(pc, 0x10, r);
}

// BIOS call 0Dh, which returns the stored colour number in AL. That is the value in the planes,
// not the colour the monitor makes of it.
uint8_t ReadPixel(Pc& pc, uint16_t x, uint16_t y) {
  Regs r;
  r.ax = 0x0D00;
  r.cx = x;
  r.dx = y;
  Intr(pc, 0x10, r);
  return Lo(r.ax);
}

// The 8-bit colour the monitor shows at (x, y).
std::array<uint8_t, 3> Shown(Pc& pc, int x, int y) {
  // Renders a whole picture for one pixel, then looks its number up in the picture's own colour
  // table of three bytes an entry. The point must lie inside the picture, as nothing checks it.
  Picture p;
  RenderPicture(pc, p);
  const uint8_t c = p.pixels[static_cast<size_t>(y) * p.width + x];
  return {p.rgb[c * 3], p.rgb[c * 3 + 1], p.rgb[c * 3 + 2]};
}

MachineConfig Config(Adapter a = Adapter::Vga) {
  MachineConfig c;
  c.adapter = a;
  return c;
}

struct ModeCase {
  uint8_t mode;
  int width, height;
  uint8_t written, read_back;            // colour written, what 0Dh reads
  std::array<uint8_t, 3> shown;          // 8-bit colour on the monitor
};

class PlanarModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PlanarModes, SetClearsAndShowsTheDefaultColours) {
  const ModeCase& m = GetParam();
  Pc pc(Config());
  // Starts in another graphics mode for most cases, and in the same one for mode 0x12, which must
  // be cleared just as well.
  SetBiosMode(pc, 0x12);
  WritePixel(pc, 5, 5, 7);   // left over from before the mode set
  pc.vga.dac.fill(0);        // the opening fade's work
  SetBiosMode(pc, m.mode);
  EXPECT_EQ(pc.VideoMode(), m.mode);
  EXPECT_EQ(ReadPixel(pc, 5, 5), 0) << "a mode set clears the screen";
  // Uses the bottom right corner, the last pixel of the mode, so a mode set with too small a size
  // would lose it.
  WritePixel(pc, static_cast<uint16_t>(m.width - 1), static_cast<uint16_t>(m.height - 1), m.written);
  EXPECT_EQ(ReadPixel(pc, static_cast<uint16_t>(m.width - 1), static_cast<uint16_t>(m.height - 1)), m.read_back);
  Picture p;
  RenderPicture(pc, p);
  EXPECT_EQ(p.width, m.width);
  EXPECT_EQ(p.height, m.height);
  EXPECT_EQ(Shown(pc, m.width - 1, m.height - 1), m.shown);
  EXPECT_EQ(Shown(pc, 0, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  // One byte per pixel and then 768 bytes, room for 256 colours of three bytes: 64768 in all for
  // 320 by 200.
  EXPECT_EQ(RawDisplay(pc).size(), static_cast<size_t>(m.width * m.height + 768));
  // Past the edge nothing is written and 0 is read.
  WritePixel(pc, static_cast<uint16_t>(m.width), 0, 15);
  EXPECT_EQ(ReadPixel(pc, static_cast<uint16_t>(m.width), 0), 0);
  EXPECT_EQ(ReadPixel(pc, 0, static_cast<uint16_t>(m.height)), 0);
}

// Yellow is DAC (63, 63, 21) -> 8-bit 255, 255, 85; the light grey of colour 7
// is 42 -> 170.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlanarModes,
    ::testing::Values(ModeCase{0x12, 640, 480, 14, 14, {255, 255, 85}},
                      ModeCase{0x12, 640, 480, 0x1E, 14, {255, 255, 85}},   // bits above the planes drop
                      ModeCase{0x12, 640, 480, 6, 6, {170, 85, 0}},         // brown through attribute 14h
                      ModeCase{0x11, 640, 480, 15, 1, {255, 255, 255}},     // two colours: 15 is white
                      ModeCase{0x11, 640, 480, 2, 0, {0, 0, 0}},            // plane 0 only
                      ModeCase{0x10, 640, 350, 14, 14, {255, 255, 85}},
                      ModeCase{0x0E, 640, 200, 14, 14, {255, 255, 85}},     // attribute 16h, CGA-style DAC
                      ModeCase{0x0E, 640, 200, 6, 6, {170, 85, 0}},
                      ModeCase{0x0D, 320, 200, 9, 9, {85, 85, 255}},
                      ModeCase{0x0F, 640, 350, 5, 5, {255, 255, 255}},      // video and intensity
                      ModeCase{0x0F, 640, 350, 1, 1, {170, 170, 170}}),
    [](const ::testing::TestParamInfo<ModeCase>& i) {
      // Test names may hold only letters, digits and underscores and must not repeat. Mode and
      // written colour together are unique in the list: 0x1E becomes Mode12h_Write30, apart from
      // Mode12h_Write14.
      char name[32];
      std::snprintf(name, sizeof name, "Mode%02Xh_Write%d", i.param.mode, i.param.written);
      return std::string(name);
    });

TEST(PlanarPixels, BitSevenXorsAndTheDefaultAttributesAreLoaded) {
  Pc pc(Config());
  SetBiosMode(pc, 0x12);
  // The table sends each of the 16 pixel colours to a DAC entry. Colour 6 breaks the sequence with
  // 0x14, and the bright half starts at 0x38.
  const uint8_t expected[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pc.vga.attribute[i], expected[i]) << i;
  WritePixel(pc, 100, 200, 0x0C);
  WritePixel(pc, 100, 200, 0x80 | 0x05);
  // 0x0C XOR 0x05 is 0x09; a plain write would have left 0x05.
  EXPECT_EQ(ReadPixel(pc, 100, 200), 0x09);
  SetBiosMode(pc, 0x11);
  // With every colour but 0 on the same entry, the mode can show only two colours.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(pc.vga.attribute[i], 0x3F) << i;
  WritePixel(pc, 3, 4, 15);
  WritePixel(pc, 3, 4, 0x81);
  // Only plane 0 counts here, so 15 is stored as 1, and the XOR with the 1 of 0x81 brings it back
  // to 0.
  EXPECT_EQ(ReadPixel(pc, 3, 4), 0);
  EXPECT_EQ(pc.mouse.max_y, 479);
}

TEST(PlanarPixels, PixelCallsAreChargedFromTheProfile) {
  Pc pc(Config());
  SetBiosMode(pc, 0x11);
  const uint64_t before = pc.now;
  // The column wraps at 640 to keep every call on the screen, so each one is a real write.
  for (int i = 0; i < 1000; ++i) WritePixel(pc, static_cast<uint16_t>(i % 640), 7, 15);
  const double per_call = static_cast<double>(pc.now - before) / kPitHz / 1000;
  // The charge is in 1/256 of a tick; both figures are turned into seconds. Up to half as much
  // again is allowed for the interrupt call around the pixel.
  const double bios = static_cast<double>(pc.profile.bios_pixel) / 256 / kPitHz;
  EXPECT_GE(per_call, bios);
  EXPECT_LT(per_call, bios * 1.5);
}

// A prefetch is the host's business: no time, no call, no pixel, anywhere.
TEST(PlanarPixels, APrefetchChangesNothing) {
  Pc pc(Config());
  SetBiosMode(pc, 0x12);
  WritePixel(pc, 639, 479, 9);
  const std::vector<uint8_t> screen(pc.vga.planar.begin(), pc.vga.planar.end());
  const uint64_t now = pc.now, calls = pc.calls;
  // The part of a tick not yet added to the clock. A charge smaller than one tick would show up
  // here and not in now.
  const uint32_t fraction = pc.cost_fraction;
  // Besides two corners of the screen, these are points just past its edges and at the 16-bit
  // limit, where a prefetch must do no harm either.
  const uint16_t points[][2] = {{0, 0}, {639, 479}, {640, 0}, {0, 480}, {65535, 65535}, {100, 65535}};
  for (const auto& p : points) PrefetchPixel(pc, p[0], p[1]);
  EXPECT_EQ(pc.now, now);
  EXPECT_EQ(pc.cost_fraction, fraction);
  EXPECT_EQ(pc.calls, calls);
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), pc.vga.planar.begin()));
  // Comes last because reading a pixel is itself a BIOS call, which would upset the comparisons of
  // time and calls above.
  EXPECT_EQ(ReadPixel(pc, 639, 479), 9);
}

struct EgaCase {
  Adapter adapter;
  bool answers;
  uint8_t mono, memory;
};

TEST(EgaConfiguration, AnsweredByEgaAndVgaOnly) {
  // The memory figure counts 64K steps above the first 64K: 3 means 256K, and 0 the 64K of the
  // small EGA.
  const EgaCase cases[] = {{Adapter::Vga, true, 0, 3},    {Adapter::Ega, true, 0, 3}, {Adapter::Ega64, true, 0, 0},
                           {Adapter::EgaMono, true, 1, 3}, {Adapter::Mcga, false, 0, 0}, {Adapter::Cga, false, 0, 0},
                           {Adapter::Hercules, false, 0, 0}, {Adapter::None, false, 0, 0}};
  for (const EgaCase& c : cases) {
    Pc pc(Config(c.adapter));
    Regs r;
    r.ax = 0x1200;
    // BL = 10h selects the question. BH starts as FFh, which is no valid answer, so an adapter
    // that answers must change it and one that does not must leave all of BX alone.
    r.bx = 0xFF10;
    Intr(pc, 0x10, r);
    if (c.answers) {
      EXPECT_EQ(Hi(r.bx), c.mono) << static_cast<int>(c.adapter);
      EXPECT_EQ(Lo(r.bx), c.memory) << static_cast<int>(c.adapter);
    } else {
      EXPECT_EQ(r.bx, 0xFF10) << static_cast<int>(c.adapter);
    }
  }
}

}  // namespace
