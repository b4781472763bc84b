#include "platform/heap.h"

namespace {
constexpr uint32_t kGrain = 8;
uint32_t Round(uint32_t size) { return (size + kGrain - 1) & ~(kGrain - 1); }
}  // namespace

void HeapInit(Heap& heap, uint32_t base, uint32_t size) {
  heap.base = base;
  heap.size = size & ~(kGrain - 1);
  heap.free.clear();
  if (heap.size != 0) heap.free[0] = heap.size;
}

int64_t HeapAllocate(Heap& heap, uint32_t size) {
  const uint32_t need = Round(size == 0 ? 1 : size);
  for (auto it = heap.free.begin(); it != heap.free.end(); ++it) {
    if (it->second < need) continue;
    const uint32_t start = it->first, length = it->second;
    heap.free.erase(it);
    if (length > need) heap.free[start + need] = length - need;
    return start;
  }
  return -1;
}

bool HeapRelease(Heap& heap, uint32_t offset, uint32_t size) {
  const uint32_t length = Round(size == 0 ? 1 : size);
  if (offset % kGrain != 0 || offset + length > heap.size) return false;
  auto next = heap.free.lower_bound(offset);
  if (next != heap.free.end() && next->first < offset + length) return false;   // overlaps free space
  if (next != heap.free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second > offset) return false;
  }
  uint32_t start = offset, total = length;
  if (next != heap.free.end() && next->first == offset + length) {
    total += next->second;
    next = heap.free.erase(next);
  }
  if (next != heap.free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == offset) {
      start = prev->first;
      total += prev->second;
      heap.free.erase(prev);
    }
  }
  heap.free[start] = total;
  return true;
}

uint32_t HeapMaxAvail(const Heap& heap) {
  uint32_t best = 0;
  for (const auto& [start, length] : heap.free) best = length > best ? length : best;
  return best;
}
