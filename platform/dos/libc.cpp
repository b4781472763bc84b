// The few library functions the compiler and the layers above call.
#include <cstddef>
#include <cstdint>

extern "C" {

// Copies upwards from the lowest byte, so an overlapping destination below the source still comes
// out right; memmove counts on this.
void* memcpy(void* d, const void* s, size_t n) {
  void* r = d;
  asm volatile("addr32 rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return r;
}

void* memmove(void* d, const void* s, size_t n) {
  auto* dp = static_cast<uint8_t*>(d);
  const auto* sp = static_cast<const uint8_t*>(s);
  // Copying upwards would overwrite unread source bytes only when d lies inside the source, as
  // with d = s + 1 and n = 4; that case alone runs backwards from the last byte.
  if (dp <= sp || dp >= sp + n) return memcpy(d, s, n);
  while (n-- > 0) dp[n] = sp[n];
  return d;
}

void* memset(void* d, int c, size_t n) {
  void* r = d;
  asm volatile("addr32 rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
  return r;
}

int memcmp(const void* a, const void* b, size_t n) {
  const auto* p = static_cast<const uint8_t*>(a);
  const auto* q = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return 0;
}

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

int strncmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so 0x80 sorts after 0x7F.
    const auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

void __cxa_pure_virtual() {
  for (;;) {}
}
}
