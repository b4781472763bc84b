// What logoscroll and logomove share in their tests: the start positions
// worked back from the random generator, and a follower of the bounce rules.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"
#include "support/session_support.h"
#include "platform/pc.h"

namespace logotest {

struct Start {
  int x[2], y[2];
  uint32_t seed;   // the generator's state when the clock seeded it
};

// The generator's state after the four draws (x1, y1, x2, y2) taken back to
// the seed, and the draws made again from it.
inline Start StartFromState(uint32_t after_four_draws) {
  constexpr uint32_t a = 134775813u;
  uint32_t inverse = a;   // Newton's iteration for a^-1 modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
  uint32_t states[5];
  states[4] = after_four_draws;
  for (int k = 4; k > 0; --k) states[k - 1] = (states[k] - 1u) * inverse;
  auto draw = [&](int k, uint32_t n) { return static_cast<int>((static_cast<uint64_t>(states[k]) * n) >> 32); };
  Start s{};
  s.seed = states[0];
  for (int i = 0; i < 2; ++i) {
    s.x[i] = draw(1 + 2 * i, 224) + 48;
    s.y[i] = draw(2 + 2 * i, 72) + 64;
  }
  return s;
}

// Follows one corner: a step that would leave 0..272 x 0..136 is not taken,
// the velocity on that axis turns, and the sprite moves back from the next
// frame on. Counts the stand-stills at each edge.
struct Follower {
  int x, y, vx, vy;
  int still_left = 0, still_right = 0, still_top = 0, still_bottom = 0;

  static void Axis(int& p, int& v, int limit, int& low, int& high) {
    if (p + v > limit) {
      ++high;
      v = -v;
    } else if (p + v < 0) {
      ++low;
      v = -v;
    } else {
      p += v;
    }
  }
  void Frame() {
    Axis(x, vx, 272, still_left, still_right);
    Axis(y, vy, 136, still_top, still_bottom);
  }
};

}  // namespace logotest
