// What the VGA model reports as changed since the host last looked: the
// 8-column blocks of each row whose pixels differ, whatever was written
// meanwhile, from the first column of a block that differs to its last, and
// the DAC registers whose colour changed.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/graphics.h"
#include "platform/machine.h"

namespace {

// Checks the record of changes taken from the VGA model against the pixels themselves. Each case
// sets a mode, takes the changes once so that the new mode counts as seen, copies the pixel
// memory, runs one action and takes the changes again. The blocks and the columns inside them must
// then agree with the two copies and with the case's own list. Order matters, since taking the
// changes also marks them as seen.
void WritePixel(Pc& pc, uint16_t x, uint16_t y, uint8_t colour) {
  Regs r;
  r.ax = Word(0x0C, colour);
  r.cx = x;
  r.dx = y;
  Intr(pc, 0x10, r);
}

using Blocks = std::set<std::pair<int, int>>;   // (row, block)

// The pixel memory of the graphics modes, one byte a pixel (empty in text modes).
std::vector<uint8_t> Pixels(Pc& pc, uint8_t mode) {
  // A copy, not a pointer: the action writes to this same memory, and a pointer would show the new
  // bytes on both sides.
  if (mode == 0x13) return std::vector<uint8_t>(RealPtr(pc, 0xA000, 0), RealPtr(pc, 0xA000, 0) + 64000);
  if (IsPlanarMode(mode)) return std::vector<uint8_t>(pc.vga.planar.begin(), pc.vga.planar.end());
  return {};
}

struct ChangeCase {
  const char* name;
  uint8_t mode;
  std::function<void(Pc&)> action;
  Blocks blocks;
  // The default -1 matches no index from 0 to 255, so a case that leaves it out expects every DAC
  // bit to be clear.
  int dac_register = -1;   // the one register reported changed, or none
};

class VgaChangesSinceLastLook : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(VgaChangesSinceLastLook, ReportsTheBlocksThatDiffer) {
  const ChangeCase& t = GetParam();
  Pc pc{MachineConfig{}};
  SetBiosMode(pc, t.mode);
  VgaChanges changes;
  // This look uses up the mode set. Without it the second look would still say that all is new.
  VgaTakeChanges(pc, changes);
  EXPECT_TRUE(changes.all) << "a new mode is all new";
  const std::vector<uint8_t> before = Pixels(pc, t.mode);
  t.action(pc);
  VgaTakeChanges(pc, changes);
  EXPECT_FALSE(changes.all);
  const std::vector<uint8_t> after = Pixels(pc, t.mode);
  const int stride = t.mode == 0x13 ? 320 : kPlanarStride;
  Blocks seen;
  for (int y = 0; y < 480; ++y) {
    for (int b = 0; b < 80; ++b) {
      if (changes.BlockChanged(y, b)) {
        seen.emplace(y, b);
        EXPECT_TRUE(changes.RowChanged(y));
        EXPECT_LE(changes.left[static_cast<size_t>(y)], b * kChangeBlock);
        EXPECT_GE(changes.right[static_cast<size_t>(y)], (b + 1) * kChangeBlock);
        const int first = changes.FirstChanged(y, b), end = changes.EndChanged(y, b);
        ASSERT_LT(first, end) << "block " << b << " of row " << y;
        EXPECT_GE(first, b * kChangeBlock);
        EXPECT_LE(end, (b + 1) * kChangeBlock);
        if (before.empty()) {   // text: a cell is a block, whole
          EXPECT_EQ(first, b * kChangeBlock);
          EXPECT_EQ(end, (b + 1) * kChangeBlock);
          continue;
        }
        auto differs = [&](int x) {
          const size_t i = static_cast<size_t>(y) * stride + x;
          return before[i] != after[i];
        };
        // Both ends must be tight: the first column and the one before the end have to differ
        // themselves. Pixels 17 and 21 in block 2 (columns 16 to 23) give first 17 and end 22.
        // Columns 18 to 20 may be unchanged.
        EXPECT_TRUE(differs(first) && differs(end - 1)) << "columns " << first << ".." << end - 1 << " of row " << y;
        for (int x = b * kChangeBlock; x < (b + 1) * kChangeBlock; ++x) {
          if (x < first || x >= end) {
            EXPECT_FALSE(differs(x)) << "column " << x << " of row " << y << " left out";
          }
        }
      }
    }
    if (changes.RowChanged(y)) {
      EXPECT_NE(changes.blocks[static_cast<size_t>(y)][0] | changes.blocks[static_cast<size_t>(y)][1], 0u);
    }
  }
  EXPECT_EQ(seen, t.blocks);
  for (int i = 0; i < 256; ++i) {
    // One bit a register in words of 64: register 200 is bit 8 of word 3.
    EXPECT_EQ((changes.dac[i >> 6] >> (i & 63)) & 1, i == t.dac_register ? 1u : 0u) << "DAC register " << i;
  }
  // Looked at: nothing is new any more.
  VgaTakeChanges(pc, changes);
  EXPECT_FALSE(changes.Any());
}

Blocks TextCell(int column, int row) {
  Blocks b;
  for (int y = 0; y < 16; ++y) b.emplace(row * 16 + y, column);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VgaChangesSinceLastLook,
    ::testing::Values(
        ChangeCase{"planar_pixel", 0x12, [](Pc& pc) { WritePixel(pc, 100, 50, 4); }, {{50, 12}}},
        ChangeCase{"planar_last_pixel", 0x12, [](Pc& pc) { WritePixel(pc, 639, 479, 4); }, {{479, 79}}},
        ChangeCase{"planar_pixels_far_apart_in_a_row", 0x12,
                   [](Pc& pc) {
                     WritePixel(pc, 3, 7, 1);
                     WritePixel(pc, 600, 7, 1);
                   },
                   {{7, 0}, {7, 75}}},
        ChangeCase{"planar_pixel_drawn_and_put_back", 0x12,
                   [](Pc& pc) {
                     WritePixel(pc, 100, 50, 4);
                     WritePixel(pc, 100, 50, 0);
                   },
                   {}},
        ChangeCase{"planar_xor_twice", 0x10,
                   [](Pc& pc) {
                     // Bit 7 of the colour asks for XOR with the pixel. Twice at column 320 leaves
                     // it as it was, so block 40 is not reported; the single write at column 8
                     // leaves block 1.
                     WritePixel(pc, 320, 200, 0x85);
                     WritePixel(pc, 320, 200, 0x85);
                     WritePixel(pc, 8, 200, 0x85);
                   },
                   {{200, 1}}},
        ChangeCase{"planar_two_pixels_in_a_block", 0x12,
                   [](Pc& pc) {
                     WritePixel(pc, 17, 30, 2);
                     WritePixel(pc, 21, 30, 2);
                   },
                   {{30, 2}}},
        ChangeCase{"mode13_edge_across_two_blocks", 0x13,
                   [](Pc& pc) {
                     // Columns 13 to 15 fall in block 1, and 16 and 17 in block 2, so one run of
                     // writes must give two blocks, with limits 13..16 and 16..18.
                     for (int x = 13; x < 18; ++x) RealPtr(pc, 0xA000, 0)[9 * 320 + x] = 7;
                   },
                   {{9, 1}, {9, 2}}},
        ChangeCase{"mode13_last_pixel", 0x13, [](Pc& pc) { RealPtr(pc, 0xA000, 0)[199 * 320 + 319] = 9; },
                   {{199, 39}}},
        ChangeCase{"mode13_same_value", 0x13, [](Pc& pc) { RealPtr(pc, 0xA000, 0)[1000] = 0; }, {}},
        ChangeCase{"mode13_two_blocks", 0x13,
                   [](Pc& pc) {
                     RealPtr(pc, 0xA000, 0)[320 + 7] = 1;
                     RealPtr(pc, 0xA000, 0)[320 + 8] = 1;
                   },
                   {{1, 0}, {1, 1}}},
        ChangeCase{"text_last_cell_attribute", 0x03, [](Pc& pc) { RealPtr(pc, 0xB800, 0)[(24 * 80 + 79) * 2 + 1] = 0x1F; },
                   TextCell(79, 24)},
        ChangeCase{"text_character", 0x03, [](Pc& pc) { RealPtr(pc, 0xB800, 0)[(2 * 80 + 10) * 2] = 'A'; },
                   TextCell(10, 2)},
        ChangeCase{"dac_only", 0x13,
                   [](Pc& pc) {
                     OutPort(pc, 0x3C8, 200);
                     OutPort(pc, 0x3C9, 1);
                     OutPort(pc, 0x3C9, 2);
                     OutPort(pc, 0x3C9, 3);
                   },
                   {}, 200},
        ChangeCase{"dac_written_with_its_own_colour", 0x13,
                   [](Pc& pc) {
                     OutPort(pc, 0x3C8, 15);
                     // Each byte is read from the register just before it is written back, so the
                     // colour ends as it began and no bit may be set.
                     for (int i = 0; i < 3; ++i) OutPort(pc, 0x3C9, pc.vga.dac[15 * 3 + i]);
                   },
                   {}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
