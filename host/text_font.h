// The 8x16 character set of the text modes.
#pragma once

#include <cstdint>

// 16 rows of 8 pixels (bit 7 leftmost) for a character code of the text screen.
const uint8_t* TextGlyph(uint8_t code);
// The Unicode character that a code page 437 code shows.
uint32_t Cp437ToUnicode(uint8_t code);
