// The 8x16 character set of the text modes.
#pragma once

#include <cstdint>

// 16 rows of 8 pixels (bit 7 leftmost) for a character code of the text screen.
const uint8_t* TextGlyph(uint8_t code);
