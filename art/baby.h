// The toddler of the babywalk saver: its sprite frames and its palette.
// The data is drawn by art/baby/make_baby.cpp at build time.
#pragma once
#include <cstdint>

inline constexpr int kBabyFrameCount = 22;
// 0-6 walking left, 7-13 walking right (0-6 mirrored), 14-17 walking up (seen from behind), 18-21 walking down (seen from the front)
extern const uint8_t kBabyFrames[kBabyFrameCount][3072];   // 64 rows of 48 pixels, colour 0 transparent
extern const uint8_t kBabyPalette[768];                    // 6-bit DAC values, registers 1..42 used, 0 and 43..255 black
