#pragma once
// Outlines of the letters the art is made of.  Block letters are 100 units high, top at 0.
// Serif letters have their x-height from 0 to the baseline at 100; capitals and ascenders
// reach up to about -45 and -56.
#include <vector>

#include "art/logo/letters.h"

namespace logoart {

struct Glyph {
  std::vector<Piece> pieces;
  double advance = 0;  // units to the next letter
};

Glyph BlockV();
Glyph BlockK();

// A bold serif alphabet: the letters of "Software" and "MenuVox".  Empty for others.
Glyph Serif(char letter);

}  // namespace logoart
