// The run time's heap: a first-fit free list over a block of conventional
// memory, in 8-byte units as the DOS run time keeps it.
#pragma once

#include <cstdint>
#include <vector>

struct HeapSpan {
  uint32_t start, length;   // relative to base
};

struct Heap {
  uint32_t base = 0;                 // linear address of the heap
  uint32_t size = 0;
  // The free blocks in address order, none touching another. A vector rather
  // than a tree: the list is short, and taking and giving back blocks then
  // costs no host allocation once it has grown.
  std::vector<HeapSpan> free;
};

void HeapInit(Heap& heap, uint32_t base, uint32_t size);
// Returns the offset from base of a block of `size` bytes, or -1.
int64_t HeapAllocate(Heap& heap, uint32_t size);
bool HeapRelease(Heap& heap, uint32_t offset, uint32_t size);
uint32_t HeapMaxAvail(const Heap& heap);
