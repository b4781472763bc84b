// logomove on headless runs: the two initials over black, screen and back
// buffer frame by frame, the bounce rules, the one-step opening fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "art/logo.h"
#include "host/session.h"
#include "platform/machine.h"
#include "savers/logomove/logomove.h"
#include "support/logo_sprites_check.h"

using namespace logotest;

namespace {

LogoMove& Globals(Pc& pc) {
  return *static_cast<LogoMove*>(DataSegment(pc, sizeof(LogoMove), alignof(LogoMove)));
}

// Black, the first initial at its corner, the second over it.
std::vector<uint8_t> Composed(const int x[2], const int y[2]) {
  // Starts as a black 320 by 200 screen. Zero pixels of a 48 by 64 initial are skipped, so
  // whatever lies beneath shows through them.
  std::vector<uint8_t> out(64000, 0);
  const uint8_t* frames[2] = {kLogoInitialV, kLogoInitialK};
  for (int i = 0; i < 2; ++i)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 48; ++c)
        if (const uint8_t p = frames[i][r * 48 + c]) out[(y[i] + r) * 320 + x[i] + c] = p;
  return out;
}

// Mismatches are counted during the run and checked once afterwards, which avoids a flood of
// failures from hundreds of frames.
struct Seen {
  int frames = 0, bad_walk = 0, bad_screen = 0, bad_back = 0, bad_palette = 0, overlaps = 0;
  Follower sprite[2]{};
  double first_poll_seconds = 0;
  Start start{};
};

Seen Watch(const std::string& time, double seconds) {
  Session session(kLogoMoveModule,
                  OptionsFor("logomove", {"--time", time, "--input", std::to_string(seconds) + ":key=Escape"}));
  Seen seen;
  const std::vector<uint8_t> palette(kLogoPalette, kLogoPalette + 768);
  session.on_poll = [&](Pc& pc, uint32_t n) {
    LogoMove& g = Globals(pc);
    if (n == 1) {
      seen.first_poll_seconds = static_cast<double>(pc.now) / kPitHz;
      // The start corners are worked out from the generator's state at the first poll, by which
      // time the program has already moved once. The followers therefore begin at the start and
      // catch up through Frame below.
      seen.start = StartFromState(RandSeed(pc));
      for (int i = 0; i < 2; ++i)
        seen.sprite[i] = Follower{seen.start.x[i], seen.start.y[i], i == 0 ? -1 : 1, i == 0 ? -2 : 2};
    }
    seen.frames = static_cast<int>(n);
    int x[2], y[2];
    for (int i = 0; i < 2; ++i) {
      // One follower step per poll keeps the model level with the program; calling it before the
      // comparison is what makes frame 1 match.
      seen.sprite[i].Frame();
      x[i] = seen.sprite[i].x;
      y[i] = seen.sprite[i].y;
      if (g.initials.sprite[i].x != x[i] || g.initials.sprite[i].y != y[i]) ++seen.bad_walk;
    }
    // Two 48 by 64 boxes overlap when their corners differ by less than that both ways: x 100 and
    // 147 share a column, 100 and 148 merely touch.
    if (std::abs(x[0] - x[1]) < 48 && std::abs(y[0] - y[1]) < 64) ++seen.overlaps;
    const auto want = Composed(x, y);
    const uint8_t* screen = RealPtr(pc, 0xA000, 0);
    // Screen and back buffer are compared separately, so a frame composed correctly but not copied
    // out shows up as bad_screen alone.
    if (!std::equal(want.begin(), want.end(), screen)) ++seen.bad_screen;
    if (!std::equal(want.begin(), want.end(), g.s.gfx.back)) ++seen.bad_back;
    // Checked at every poll, the first included, so the full palette must be in place from the
    // first frame on.
    if (!std::equal(palette.begin(), palette.end(), pc.vga.dac.begin())) ++seen.bad_palette;
  };
  EXPECT_EQ(session.Run(), 0);
  EXPECT_EQ(session.report().description, "Moving VK Logo (VGA)");
  EXPECT_EQ(session.report().video_mode, 3);
  EXPECT_TRUE(session.report().timer_vector_restored);
  EXPECT_TRUE(session.report().mouse_callback_removed);
  return seen;
}

TEST(LogoMove, InitialsBounceOverBlackAndTheScreenFollows) {
  int left = 0, right = 0, top = 0, bottom = 0, overlaps = 0;
  // Several clock readings for several start positions; 40 s is over 700 frames.
  for (const char* time : {"12:00:00.00", "09:15:07.31", "23:59:58.00", "00:00:00.00", "17:42:30.55"}) {
    SCOPED_TRACE(time);
    const Seen seen = Watch(time, 40);
    EXPECT_GT(seen.frames, 700);
    EXPECT_EQ(seen.bad_walk, 0);
    EXPECT_EQ(seen.bad_screen, 0);
    EXPECT_EQ(seen.bad_back, 0);
    EXPECT_EQ(seen.bad_palette, 0);
    for (int i = 0; i < 2; ++i) {
      // The start range leaves one sprite's size free at the left and top, and 271 + 48 = 319 and
      // 135 + 64 = 199 keep the whole sprite on the screen.
      EXPECT_GE(seen.start.x[i], 48);
      EXPECT_LE(seen.start.x[i], 271);
      EXPECT_GE(seen.start.y[i], 64);
      EXPECT_LE(seen.start.y[i], 135);
      left += seen.sprite[i].still_left;
      right += seen.sprite[i].still_right;
      top += seen.sprite[i].still_top;
      bottom += seen.sprite[i].still_bottom;
    }
    overlaps += seen.overlaps;
    // FadeOut(1): two passes, about two ticks, before the first frame.
    EXPECT_LT(seen.first_poll_seconds, 0.25);
  }
  // The totals cover all five runs, since one start need not reach every edge. Without a stop at
  // each edge, bad_walk being 0 would say nothing about that bounce.
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_GT(overlaps, 0) << "no run had the initials overlap; sprite 2 over sprite 1 went unchecked";
}

TEST(LogoMove, WithoutVgaItPrintsTheMessage) {
  Session session(kLogoMoveModule, OptionsFor("logomove", {"--adapter", "none", "--input", "1:key=Escape"}));
  // The missing card is reported as a message with exit code 0, and no poll takes place because
  // the animation never starts.
  EXPECT_EQ(session.Run(), 0);
  ASSERT_EQ(session.report().text_lines.size(), 1u);
  EXPECT_EQ(session.report().text_lines[0], "This program requires a VGA/MCGA card.");
  EXPECT_EQ(session.report().input_polls, 0u);
}

}  // namespace
