// The changed blocks of a picture become rectangles for the display: every
// changed block is sent, far-apart changes are not joined into one big
// rectangle unless the window is small enough for that to be cheaper.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/change_rects.h"

namespace {

struct Picture {
  int width, height;
};

void MarkBlock(VgaChanges& c, int y, int block) {
  c.Widen(y, static_cast<uint16_t>(block * kChangeBlock), static_cast<uint16_t>(block * kChangeBlock + kChangeBlock));
}

bool Covered(const std::vector<ChangeRect>& rects, int x, int y) {
  for (const ChangeRect& r : rects) {
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
  }
  return false;
}

struct PatternCase {
  const char* name;
  int width, height;
  double scale;      // window pixels per picture pixel
  int blocks;        // changed blocks, at random places
  unsigned seed;
};

class ChangeRectPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ChangeRectPatterns, EveryChangedBlockIsSentWithinThePicture) {
  const PatternCase& t = GetParam();
  VgaChanges changed;
  std::mt19937 random(t.seed);
  const int per_row = t.width / kChangeBlock;
  for (int i = 0; i < t.blocks; ++i) {
    MarkBlock(changed, static_cast<int>(random() % static_cast<unsigned>(t.height)),
              static_cast<int>(random() % static_cast<unsigned>(per_row)));
  }
  ChangeRects planner;
  const std::vector<ChangeRect>& rects = planner.Plan(changed, t.width, t.height, t.scale);
  EXPECT_LE(rects.size(), ChangeRects::kMostRects);
  for (const ChangeRect& r : rects) {
    EXPECT_GT(r.w, 0);
    EXPECT_GT(r.h, 0);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, t.width);
    EXPECT_LE(r.y + r.h, t.height);
  }
  for (int y = 0; y < t.height; ++y) {
    for (int b = 0; b < per_row; ++b) {
      if (!changed.BlockChanged(y, b)) continue;
      for (int x = b * kChangeBlock; x < (b + 1) * kChangeBlock; ++x) {
        ASSERT_TRUE(Covered(rects, x, y)) << "pixel (" << x << ", " << y << ") of a changed block not sent";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ChangeRectPatterns,
    ::testing::Values(PatternCase{"stars_640_at_1x", 640, 480, 1.0, 150, 1},
                      PatternCase{"stars_640_at_4x", 640, 480, 4.0, 150, 2},
                      PatternCase{"many_320_at_24x", 320, 200, 24.3, 3000, 3},
                      PatternCase{"few_320_at_2x", 320, 200, 4.8, 5, 4},
                      PatternCase{"most_320_at_2x", 320, 200, 4.8, 7000, 5},
                      PatternCase{"text_640x400_at_3x", 640, 400, 9.0, 400, 6}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

// Two changes in a row: joined when the window pixels between
// them cost less than a second request, sent apart when they cost more.
TEST(ChangeRects, FarApartChangesAreJoinedOnlyWhereThatIsCheaper) {
  VgaChanges changed;
  MarkBlock(changed, 100, 0);
  MarkBlock(changed, 100, 20);
  ChangeRects planner;
  EXPECT_EQ(planner.Plan(changed, 640, 480, 1.0).size(), 1u) << "152 pixels between them at 1:1";
  EXPECT_EQ(planner.Plan(changed, 640, 480, 9.0).size(), 2u) << "1368 window pixels between them";
}

// Changes in rows far apart never share a rectangle.
TEST(ChangeRects, RowsApartAreSentApart) {
  VgaChanges changed;
  MarkBlock(changed, 10, 5);
  MarkBlock(changed, 400, 5);
  ChangeRects planner;
  const std::vector<ChangeRect>& rects = planner.Plan(changed, 640, 480, 1.0);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].h, 1);
  EXPECT_EQ(rects[1].h, 1);
}

// A moving edge changes a column or two of a block: a run of changed blocks
// is sent from its first changed column to its last, not block-wide.
TEST(ChangeRects, ARunIsSentFromItsFirstChangedColumnToItsLast) {
  struct Case {
    const char* name;
    uint8_t first_block_ends, last_block_ends;   // as VgaChanges::ends: kept columns at the left | right << 4
    int x, w;
  };
  for (const Case& t : {Case{"whole_blocks", 0, 0, 32, 16}, Case{"left_trimmed", 6, 0, 38, 10},
                        Case{"right_trimmed", 0, 3 << 4, 32, 13}, Case{"both", 7, 7 << 4, 39, 2}}) {
    SCOPED_TRACE(t.name);
    VgaChanges changed;
    MarkBlock(changed, 10, 4);   // columns 32..39
    MarkBlock(changed, 10, 5);   // 40..47
    changed.ends[10][4] = t.first_block_ends;
    changed.ends[10][5] = t.last_block_ends;
    ChangeRects planner;
    const std::vector<ChangeRect>& rects = planner.Plan(changed, 320, 200, 24.3);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, t.x);
    EXPECT_EQ(rects[0].w, t.w);
    EXPECT_EQ(rects[0].y, 10);
    EXPECT_EQ(rects[0].h, 1);
  }
}

// A whole picture of changes is one rectangle.
TEST(ChangeRects, EverythingIsOneRectangle) {
  VgaChanges changed;
  for (int y = 0; y < 200; ++y) changed.Widen(y, 0, 320);
  ChangeRects planner;
  const std::vector<ChangeRect>& rects = planner.Plan(changed, 320, 200, 24.3);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].w, 320);
  EXPECT_EQ(rects[0].h, 200);
}

}  // namespace
