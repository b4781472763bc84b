// The run time's free list against a plain model: one flag per 8-byte unit,
// first fit from the lowest address, blocks given back merging with their
// neighbours, and refusals that change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/heap.h"

namespace {

struct Model {
  std::vector<bool> used;   // per 8-byte unit
  explicit Model(uint32_t size) : used(size / 8, false) {}
  static uint32_t Units(uint32_t size) { return ((size == 0 ? 1 : size) + 7) / 8; }
  int64_t Allocate(uint32_t size) {
    const uint32_t need = Units(size);
    uint32_t run = 0;
    for (uint32_t u = 0; u < used.size(); ++u) {
      run = used[u] ? 0 : run + 1;
      if (run == need) {
        for (uint32_t k = u + 1 - need; k <= u; ++k) used[k] = true;
        return int64_t{u + 1 - need} * 8;
      }
    }
    return -1;
  }
  bool Release(uint32_t offset, uint32_t size) {
    const uint32_t n = Units(size);
    if (offset % 8 != 0 || offset / 8 + n > used.size()) return false;
    for (uint32_t k = offset / 8; k < offset / 8 + n; ++k)
      if (!used[k]) return false;
    for (uint32_t k = offset / 8; k < offset / 8 + n; ++k) used[k] = false;
    return true;
  }
  uint32_t MaxAvail() const {
    uint32_t best = 0, run = 0;
    for (bool u : used) {
      run = u ? 0 : run + 1;
      best = std::max(best, run);
    }
    return best * 8;
  }
  uint32_t FreeRuns() const {
    uint32_t runs = 0;
    for (size_t u = 0; u < used.size(); ++u) runs += !used[u] && (u == 0 || used[u - 1]);
    return runs;
  }
};

// Random takes and give-backs (whole blocks, pieces of blocks, and blocks
// given back twice) leave the list and the model alike after every step.
TEST(Heap, FollowsTheModelThroughRandomTakesAndGiveBacks) {
  constexpr uint32_t kSize = 4096;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Heap heap;
    HeapInit(heap, 0x10000, kSize + 5);   // a size off the grain is cut to it
    Model model(kSize);
    std::mt19937 random(seed);
    struct Block {
      uint32_t offset, size;
    };
    std::vector<Block> blocks;
    for (int step = 0; step < 2000; ++step) {
      const uint32_t pick = random() % 10;
      if (pick < 5 || blocks.empty()) {
        const uint32_t size = random() % (random() % 4 == 0 ? 1200 : 90);
        const int64_t got = HeapAllocate(heap, size);
        ASSERT_EQ(got, model.Allocate(size)) << "seed " << seed << " step " << step << " size " << size;
        if (got >= 0) blocks.push_back({static_cast<uint32_t>(got), size});
      } else {
        const size_t i = random() % blocks.size();
        Block b = blocks[i];
        if (pick == 9 && Model::Units(b.size) > 2) {   // the middle of a block
          b.offset += 8;
          b.size = 8;
        }
        const bool given = HeapRelease(heap, b.offset, b.size);
        ASSERT_EQ(given, model.Release(b.offset, b.size)) << "seed " << seed << " step " << step;
        if (pick != 9) blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
        if (pick == 8) {
          ASSERT_FALSE(HeapRelease(heap, b.offset, b.size)) << "given back twice";
        }
      }
      ASSERT_EQ(HeapMaxAvail(heap), model.MaxAvail()) << "seed " << seed << " step " << step;
      ASSERT_EQ(heap.free.size(), model.FreeRuns()) << "free blocks that touch were not merged";
    }
  }
}

struct Refusal {
  const char* name;
  uint32_t offset, size;
};

// What is not a taken block is refused, and the list stays as it was.
TEST(Heap, RefusesWhatIsNoTakenBlock) {
  const Refusal cases[] = {
      {"misaligned", 4, 8},        {"past the end", 248, 16},   {"free space", 128, 8},
      {"overlapping free space", 120, 16}, {"starting in free space", 100, 40}, {"far past the end", 0xFFFFFFF8u, 8},
  };
  for (const Refusal& c : cases) {
    Heap heap;
    HeapInit(heap, 0, 256);
    ASSERT_EQ(HeapAllocate(heap, 128), 0);   // 0..127 taken, 128..255 free
    EXPECT_FALSE(HeapRelease(heap, c.offset, c.size)) << c.name;
    EXPECT_EQ(HeapMaxAvail(heap), 128u) << c.name;
    EXPECT_EQ(HeapAllocate(heap, 128), 128) << c.name;
    EXPECT_EQ(HeapAllocate(heap, 1), -1) << c.name;
  }
}

}  // namespace
