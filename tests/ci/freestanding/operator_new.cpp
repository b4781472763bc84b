// No hosted header, yet the allocator: operator new and delete.
#include <cstdint>

int* g_kept;

void Allocate(int n) { g_kept = new int[static_cast<unsigned>(n)]; }
void Release() { delete[] g_kept; }
