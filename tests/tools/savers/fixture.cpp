// Test programs with the saver signature in good and broken shapes, built with
// FIXTURE set to one of the cases below (no debug information: no second copy).
#include <cstdio>

#include "frame/saver.h"

#if FIXTURE == 1  // well formed
[[gnu::used]] constinit const auto kSig = MakeSaverSignature("\\\\SAVER\\ Fixture Saver (VGA) //END/,MenuVox, test fixture");
#elif FIXTURE == 2  // two copies
[[gnu::used]] constinit const auto kSig = MakeSaverSignature("\\\\SAVER\\ Twice (VGA) //END/,MenuVox, copy one");
[[gnu::used]] constinit const auto kSig2 = MakeSaverSignature("\\\\SAVER\\ Twice (VGA) //END/,MenuVox, copy two");
#elif FIXTURE == 3  // length byte too small: the end marker is cut off
[[gnu::used]] constinit const uint8_t kSig[] = {12, '\\', '\\', 'S', 'A', 'V', 'E', 'R', '\\', ' ', 'S', 'h', 'o',
                                                'r', 't', ' ', '/', '/', 'E', 'N', 'D', '/', ',', 'M', 'e', 'n',
                                                'u', 'V', 'o', 'x', ','};
#elif FIXTURE == 4  // no ",MenuVox," after the end marker
[[gnu::used]] constinit const auto kSig = MakeSaverSignature("\\\\SAVER\\ Nameless (VGA) //END/ by someone");
#elif FIXTURE == 5  // length byte too big: takes in what follows
[[gnu::used]] constinit const uint8_t kSig[] = {200, '\\', '\\', 'S', 'A', 'V', 'E', 'R', '\\', ' ', 'B', 'i', 'g',
                                                '/', '/', 'E', 'N', 'D', '/', ',', 'M', 'e', 'n', 'u', 'V', 'o',
                                                'x', ',', 0, 1, 2, 3};
#elif FIXTURE == 6  // no signature at all
[[gnu::used]] constinit const char kSig[] = "just a program";
#endif

int main() {
  std::printf("%zu\n", sizeof kSig);
  return 0;
}
