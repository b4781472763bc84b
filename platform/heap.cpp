/*
 * First-fit allocation over an address-ordered list of free spans, with offsets relative to the
 * heap's base. Taking a block trims or removes a span; giving it back merges it with the spans it
 * touches. No size is stored with a block, so a release must pass the size that was requested.
 */
#include "platform/heap.h"

#include <algorithm>

namespace {
constexpr uint32_t kGrain = 8;
uint32_t Round(uint32_t size) { return (size + kGrain - 1) & ~(kGrain - 1); }
}  // namespace

void HeapInit(Heap& heap, uint32_t base, uint32_t size) {
  heap.base = base;
  heap.size = size & ~(kGrain - 1);
  heap.free.clear();
  if (heap.size != 0) heap.free.push_back({0, heap.size});
}

int64_t HeapAllocate(Heap& heap, uint32_t size) {
  // A request for 0 bytes still takes 8, so it gets an offset of its own; HeapRelease rounds the
  // same way.
  const uint32_t need = Round(size == 0 ? 1 : size);
  for (auto it = heap.free.begin(); it != heap.free.end(); ++it) {
    if (it->length < need) continue;
    const uint32_t start = it->start;
    if (it->length > need) *it = {start + need, it->length - need};
    else heap.free.erase(it);
    return start;
  }
  return -1;
}

bool HeapRelease(Heap& heap, uint32_t offset, uint32_t size) {
  const uint32_t length = Round(size == 0 ? 1 : size);
  // Comparing with heap.size - offset avoids a sum that could wrap.
  if (offset % kGrain != 0 || offset > heap.size || length > heap.size - offset) return false;
  auto next = std::lower_bound(heap.free.begin(), heap.free.end(), offset,
                               [](const HeapSpan& s, uint32_t at) { return s.start < at; });
  if (next != heap.free.end() && next->start < offset + length) return false;   // overlaps free space
  const bool joins_prev = next != heap.free.begin() && std::prev(next)->start + std::prev(next)->length == offset;
  if (next != heap.free.begin() && std::prev(next)->start + std::prev(next)->length > offset) return false;
  const bool joins_next = next != heap.free.end() && next->start == offset + length;
  // With {0,16} and {24,8} free, releasing 8 bytes at 16 leaves the single span {0,32}.
  if (joins_prev && joins_next) {
    std::prev(next)->length += length + next->length;
    heap.free.erase(next);
  } else if (joins_prev) {
    std::prev(next)->length += length;
  } else if (joins_next) {
    *next = {offset, length + next->length};
  } else {
    heap.free.insert(next, {offset, length});
  }
  return true;
}

uint32_t HeapMaxAvail(const Heap& heap) {
  uint32_t best = 0;
  for (const auto& span : heap.free) best = span.length > best ? span.length : best;
  return best;
}
