// logoscroll on headless runs: the band in the back buffer, what reaches the
// screen (only the dirty rectangle of each frame), the sprites' bounces and
// start positions, the life cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "art/logo.h"
#include "formats/pcx/pcx.h"
#include "host/session.h"
#include "platform/machine.h"
#include "support/logo_sprites_check.h"
#include "savers/logoscroll/logoscroll.h"
#include "support/logo_picture.h"

using namespace logotest;

namespace {

// The band after frame n: the picture's columns 0..318, moved left for
// frames 1..320, right for 321..640, and so on; column 319 repeats column 0.
uint8_t Band(const std::vector<uint8_t>& picture, int n, int x, int y) {
  const int phase = n % 640;
  const int offset = phase <= 320 ? phase : 640 - phase;
  return picture[y * 320 + (x % 319 + offset) % 319];
}

LogoScroll& Globals(Pc& pc) {
  return *static_cast<LogoScroll*>(DataSegment(pc, sizeof(LogoScroll), alignof(LogoScroll)));
}

struct Seen {
  int frames = 0;
  int bad_band = 0, bad_inside = 0, bad_outside = 0, bad_walk = 0, changed_outside_picture = 0;
  int largest_box = 0, smallest_box = 64000;
  Follower sprite[2]{};
  Start start{};
  double first_poll_seconds = 0;
};

Seen Watch(const std::string& time, double seconds) {
  const auto picture = LogoPicture();
  Session session(kLogoScrollModule, OptionsFor("logoscroll", {"--time", time, "--input",
                                                            std::to_string(seconds) + ":key=Escape"}));
  Seen seen;
  std::vector<uint8_t> previous(64000);
  int last_x[2] = {}, last_y[2] = {};
  session.on_poll = [&](Pc& pc, uint32_t n) {
    LogoScroll& g = Globals(pc);
    const uint8_t* screen = RealPtr(pc, 0xA000, 0);
    const uint8_t* back = g.s.gfx.back;
    if (n == 1) {
      seen.first_poll_seconds = static_cast<double>(pc.now) / kPitHz;
      seen.start = StartFromState(RandSeed(pc));
      for (int i = 0; i < 2; ++i) {
        seen.sprite[i] = Follower{seen.start.x[i], seen.start.y[i], i == 0 ? -1 : 1, i == 0 ? -2 : 2};
        last_x[i] = seen.start.x[i];
        last_y[i] = seen.start.y[i];
      }
    }
    seen.frames = static_cast<int>(n);
    for (int i = 0; i < 2; ++i) {
      seen.sprite[i].Frame();
      if (g.initials.sprite[i].x != seen.sprite[i].x || g.initials.sprite[i].y != seen.sprite[i].y) ++seen.bad_walk;
    }
    // The bare picture: the sprites' saved backgrounds put back, the last drawn first.
    std::vector<uint8_t> bare(back, back + 64000);
    for (int i = 1; i >= 0; --i)
      for (int r = 0; r < kSpriteHeight; ++r)
        std::copy_n(g.initials.sprite[i].background + r * kSpriteWidth, kSpriteWidth,
                    bare.begin() + (g.initials.sprite[i].y + r) * 320 + g.initials.sprite[i].x);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (bare[y * 320 + x] != Band(picture, static_cast<int>(n), x, y)) ++seen.bad_band;
    // This frame's dirty rectangle: the old and new corners of both sprites,
    // widened by 48 and 64, cut at the screen's edge.
    int x1 = 319, y1 = 199, x2 = 0, y2 = 0;
    for (int i = 0; i < 2; ++i) {
      x1 = std::min({x1, last_x[i], int{g.initials.sprite[i].x}});
      y1 = std::min({y1, last_y[i], int{g.initials.sprite[i].y}});
      x2 = std::max({x2, last_x[i], int{g.initials.sprite[i].x}});
      y2 = std::max({y2, last_y[i], int{g.initials.sprite[i].y}});
      last_x[i] = g.initials.sprite[i].x;
      last_y[i] = g.initials.sprite[i].y;
    }
    x2 = std::min(x2 + 48, 319);
    y2 = std::min(y2 + 64, 199);
    const int box = (x2 - x1 + 1) * (y2 - y1 + 1);
    seen.largest_box = std::max(seen.largest_box, box);
    seen.smallest_box = std::min(seen.smallest_box, box);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int at = y * 320 + x;
        const bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
        if (inside && screen[at] != back[at]) ++seen.bad_inside;
        if (!inside && n > 1 && screen[at] != previous[at]) ++seen.bad_outside;
      }
    previous.assign(screen, screen + 64000);
  };
  EXPECT_EQ(session.Run(), 0);
  EXPECT_EQ(session.report().description, "Another VK Logo (VGA)");
  EXPECT_EQ(session.report().video_mode, 3);
  EXPECT_TRUE(session.report().timer_vector_restored);
  EXPECT_TRUE(session.report().mouse_callback_removed);
  return seen;
}

TEST(LogoScroll, BandInTheBackBufferAndOnlyTheDirtyRectangleOnTheScreen) {
  // 45 s: about 800 frames, both sweeps and the turn back to leftwards.
  const Seen seen = Watch("12:00:00.00", 45);
  EXPECT_GT(seen.frames, 700);
  EXPECT_EQ(seen.bad_band, 0);
  EXPECT_EQ(seen.bad_inside, 0);
  EXPECT_EQ(seen.bad_outside, 0);
  EXPECT_EQ(seen.bad_walk, 0);
  // The window wanders and changes size as the sprites bounce apart and together.
  EXPECT_LT(seen.smallest_box, seen.largest_box);
  // The clock seeded the generator after the opening fade: 12:00 in the low
  // word, seconds and hundredths (one second in) in the high word.
  EXPECT_EQ(seen.start.seed & 0xFFFF, 12u * 256u + 0u);
  EXPECT_EQ(seen.start.seed >> 24, 1u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(seen.start.x[i], 48);
    EXPECT_LE(seen.start.x[i], 271);
    EXPECT_GE(seen.start.y[i], 64);
    EXPECT_LE(seen.start.y[i], 135);
  }
  // FadeOut(18) before the first frame.
  EXPECT_GT(seen.first_poll_seconds, 1.0);
}

TEST(LogoScroll, SpritesStandStillAtEveryEdgeAndTurn) {
  int left = 0, right = 0, top = 0, bottom = 0;
  for (const char* time : {"09:15:07.31", "23:59:58.00"}) {
    SCOPED_TRACE(time);
    const Seen seen = Watch(time, 40);
    EXPECT_EQ(seen.bad_walk, 0);
    EXPECT_EQ(seen.bad_band, 0);
    EXPECT_EQ(seen.bad_outside, 0);
    for (const Follower& f : seen.sprite) {
      left += f.still_left;
      right += f.still_right;
      top += f.still_top;
      bottom += f.still_bottom;
    }
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
}

TEST(LogoScroll, WithoutVgaItPrintsTheMessage) {
  Session session(kLogoScrollModule, OptionsFor("logoscroll", {"--adapter", "cga", "--input", "1:key=Escape"}));
  EXPECT_EQ(session.Run(), 0);
  ASSERT_EQ(session.report().text_lines.size(), 1u);
  EXPECT_EQ(session.report().text_lines[0], "This program requires a VGA/MCGA card.");
  EXPECT_EQ(session.report().input_polls, 0u);
}

}  // namespace
