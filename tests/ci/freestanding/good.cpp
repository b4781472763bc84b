// What code above the platform may do: the interface, the freestanding headers,
// the block operations of <cstring>.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/pc.h"

uint32_t Fill(uint8_t* out, uint32_t n) {
  std::memset(out, 7, n);
  return std::min<uint32_t>(n, kPitHz);
}
