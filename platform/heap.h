// The run time's heap: a first-fit free list over a block of conventional
// memory, in 8-byte units as the DOS run time keeps it.
#pragma once

#include <cstdint>
#include <map>

struct Heap {
  uint32_t base = 0;                 // linear address of the heap
  uint32_t size = 0;
  std::map<uint32_t, uint32_t> free; // start -> length, both relative to base
};

void HeapInit(Heap& heap, uint32_t base, uint32_t size);
// Returns the offset from base of a block of `size` bytes, or -1.
int64_t HeapAllocate(Heap& heap, uint32_t size);
bool HeapRelease(Heap& heap, uint32_t offset, uint32_t size);
uint32_t HeapMaxAvail(const Heap& heap);
