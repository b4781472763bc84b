// A local static with a run-time initialiser needs the C++ run time's guards.
#include <cstdint>

int Next();

int Once() {
  static int value = Next();
  return value;
}
