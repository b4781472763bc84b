/*
 * Checks the logo's PCX byte array, its palette table and two letter frames for size, layout and
 * colour. Header fields are read straight from the array, while the pixels come from
 * pcxtest::ReadPcx, so a decoding error ends a test before any pixel is indexed. RampOf turns
 * palette indices into colour groups, which the picture tests count by region instead of comparing
 * exact pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "art/logo.h"
#include "tools/pcxenc/pcx_reader.h"

namespace {

enum Ramp { kBlack, kRed, kGreen, kBlue, kUnused };

// Each ramp spans 63 indices, so 126 is still green and 127 is already blue. Index 0 is the
// background, and 190..255 give kUnused.
Ramp RampOf(uint8_t colour) {
  if (colour >= 1 && colour <= 63) return kRed;
  if (colour >= 64 && colour <= 126) return kGreen;
  if (colour >= 127 && colour <= 189) return kBlue;
  return colour == 0 ? kBlack : kUnused;
}

// Low byte first: 319 is stored as 3Fh, 01h, since 63 | (1 << 8) = 319. The byte at at + 1 must
// lie inside the array too.
int Le16(std::size_t at) { return kLogoPcx[at] | (kLogoPcx[at + 1] << 8); }

TEST(LogoPicture, HeaderIsTheOneTheSaversExpect) {
  static_assert(sizeof(kLogoPcx) == 11565);
  EXPECT_EQ(kLogoPcx[0], 10);  // manufacturer
  EXPECT_EQ(kLogoPcx[1], 5);   // version
  EXPECT_EQ(kLogoPcx[2], 1);   // run-length encoding
  EXPECT_EQ(kLogoPcx[3], 8);   // bits per pixel
  EXPECT_EQ(Le16(4), 0);
  EXPECT_EQ(Le16(6), 0);
  // The window holds inclusive corners, so 0..319 by 0..199 means 320x200 pixels.
  EXPECT_EQ(Le16(8), 319);
  EXPECT_EQ(Le16(10), 199);
  EXPECT_EQ(Le16(12), 300);
  EXPECT_EQ(Le16(14), 300);
  EXPECT_EQ(kLogoPcx[65], 1);  // planes
  EXPECT_EQ(Le16(66), 320);    // bytes per line
}

TEST(LogoPicture, PaletteTrailerFollowsThePixelsAndMatchesTheTable) {
  const std::span<const uint8_t> file(kLogoPcx, kLogoPcxSize);
  const pcxtest::Decoded d = pcxtest::ReadPcx(file);
  ASSERT_TRUE(d.ok()) << d.error;
  // No filler between the encoded rows and the marker.
  EXPECT_EQ(d.pixel_data_end, kLogoPcxSize - 769);
  // The trailer is one marker byte plus 256 * 3 palette bytes, hence 769.
  EXPECT_EQ(kLogoPcx[kLogoPcxSize - 769], 12);
  for (int i = 0; i < 768; ++i) {
    ASSERT_LE(kLogoPalette[i], 63) << i;
    // The table holds 6-bit components and the file 8-bit ones: 63 becomes 252. The limit checked
    // first keeps the product within a byte.
    ASSERT_EQ(kLogoPcx[kLogoPcxSize - 768 + i], kLogoPalette[i] * 4) << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kLogoPalette[i], 0) << "register 0 is black";
  for (int i = 190 * 3; i < 768; ++i) EXPECT_EQ(kLogoPalette[i], 0) << "registers 190..255 are black";
}

TEST(LogoPicture, RedAndGreenInitialsAboveBlueWordOnBlack) {
  const pcxtest::Decoded d = pcxtest::ReadPcx(std::span<const uint8_t>(kLogoPcx, kLogoPcxSize));
  ASSERT_TRUE(d.ok()) << d.error;
  ASSERT_EQ(d.pixels.size(), 64000u);
  long black = 0;
  long count[2][2][5] = {};  // [lower third][right half][ramp]
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t c = d.pixels[y * 320 + x];
      if (c == 0) ++black;
      if (c != 0) {
        ASSERT_GT(kLogoPalette[3 * c] + kLogoPalette[3 * c + 1] + kLogoPalette[3 * c + 2], 0) << "register " << int{c};
      }
      // The comparisons serve as 0 or 1 indices: colour 130 at x = 10, y = 133 adds to
      // count[1][0][kBlue].
      ++count[y >= 133][x >= 160][RampOf(c)];
    }
  const double share = black / 64000.0;
  EXPECT_GT(share, 0.62);
  EXPECT_LT(share, 0.71);
  // Every colour drawn is one of the three ramps.
  for (auto& half : count)
    for (auto& part : half) EXPECT_EQ(part[kUnused], 0);
  // Upper two thirds: the red V on the left, the green K on the right, no blue.
  EXPECT_GT(count[0][0][kRed], 3000);
  EXPECT_GT(count[0][1][kGreen], 3000);
  // Some green may reach into the left half, but less than a tenth of the red there.
  EXPECT_LT(count[0][0][kGreen], count[0][0][kRed] / 10);
  EXPECT_EQ(count[0][1][kRed], 0);
  EXPECT_EQ(count[0][0][kBlue] + count[0][1][kBlue], 0);
  // Below: the blue word across both halves, nothing red or green.
  EXPECT_GT(count[1][0][kBlue], 1500);
  EXPECT_GT(count[1][1][kBlue], 1500);
  EXPECT_EQ(count[1][0][kRed] + count[1][1][kRed] + count[1][0][kGreen] + count[1][1][kGreen], 0);
}

struct FrameCase {
  const char* name;
  const uint8_t* frame;
  int last_drawn_row;
  Ramp ramp;
};

TEST(LogoInitials, DrawnRowsAndColours) {
  const FrameCase cases[] = {{"V", kLogoInitialV, 50, kRed}, {"K", kLogoInitialK, 51, kGreen}};
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    long drawn = 0;
    for (int y = 0; y < 64; ++y) {
      int in_row = 0;
      for (int x = 0; x < 48; ++x) {
        const uint8_t p = c.frame[y * 48 + x];
        if (p == 0) continue;
        ++in_row;
        EXPECT_EQ(RampOf(p), c.ramp) << x << "," << y;
      }
      // Rows 0..11 and those after last_drawn_row must be empty, and both border rows must hold a
      // pixel. Rows between them count only towards the total.
      const bool blank = y < 12 || y > c.last_drawn_row;
      if (blank) {
        EXPECT_EQ(in_row, 0) << "row " << y;
      } else if (y == 12 || y == c.last_drawn_row) {
        EXPECT_GT(in_row, 0) << "row " << y;
      }
      drawn += in_row;
    }
    // A solid letter, not a few specks.
    EXPECT_GT(drawn, 600);
  }
}

}  // namespace
