// The maker's logo of the logo savers: the picture (a complete PCX file), its palette and
// the two initials as sprite frames.  The data is drawn by art/logo/make_logo.cpp at build
// time.  Registers 1..63 hold the red ramp, 64..126 the green, 127..189 the blue; 0 and
// 190..255 are black.
#pragma once
#include <cstdint>

inline constexpr unsigned kLogoPcxSize = 11565;
extern const uint8_t kLogoPcx[kLogoPcxSize];   // the 320x200 logo picture as a PCX file
extern const uint8_t kLogoPalette[768];        // 6-bit: the picture's palette divided by 4
extern const uint8_t kLogoInitialV[3072];      // 48x64 sprite frame of the first initial
extern const uint8_t kLogoInitialK[3072];      // 48x64 sprite frame of the second initial
