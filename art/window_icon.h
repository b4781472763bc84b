// The windows' icon, drawn from the logo's initials by art/icon/make_icon.cpp
// at build time.
#pragma once
#include <cstdint>

inline constexpr int kWindowIconSize = 64;
extern const uint8_t kWindowIcon[kWindowIconSize * kWindowIconSize * 4];   // RGBA, top row first
