// Calls into the hosted library from code above the platform: linking this
// as a DOS program must fail and name each symbol.
#include <cstddef>

extern "C" void* malloc(size_t n);
extern "C" int puts(const char* s);

int HostedCalls(int n) {
  int* p = new int[static_cast<size_t>(n)];
  puts("hosted");
  return p[0] + static_cast<int>(reinterpret_cast<size_t>(malloc(4)));
}
