// No hosted header, yet a C library call the DOS build does not have.
#include <cstddef>

extern "C" void* malloc(std::size_t size);

void* Buffer() { return malloc(64); }
