// babywalk run in-process: the walk's invariants over a long run, its start,
// its end in mode 13h with a black palette, and the adapter check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "art/baby.h"
#include "host/session.h"
#include "support/session_support.h"
#include "platform/hardware.h"
#include "savers/babywalk/babywalk.h"

namespace {

constexpr uint64_t kTick = kStandardDivisor;   // PIT clocks per timer interrupt

HostOptions Options(std::vector<std::string> args) { return OptionsFor("babywalk", std::move(args)); }

Babywalk& Globals(Pc& pc) { return GlobalsOf<Babywalk>(pc); }

const uint8_t* ArtFrame(uint8_t facing, uint8_t frame) {
  constexpr int first[5] = {0, 0, 7, 14, 18};
  return kBabyFrames[first[facing] + frame - 1];
}

// What one input poll saw.
struct Poll {
  int16_t x, y;
  uint8_t facing, frame;
  int16_t hold;
  uint16_t choice;
  uint32_t seed;
  uint64_t now;
  uint16_t ticks;
};

uint32_t Next(uint32_t seed) { return seed * 134775813u + 1u; }
uint16_t Draw(uint32_t seed, uint16_t n) { return static_cast<uint16_t>((static_cast<uint64_t>(seed) * n) >> 32); }

bool FacesWall(const Poll& p) {
  switch (p.facing) {
    case kFacingLeft: return p.x - 3 < 0;
    case kFacingRight: return p.x + 3 > 272;
    case kFacingUp: return p.y - 3 < 0;
    default: return p.y + 3 > 136;
  }
}

class LongWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Ten virtual minutes from noon: several thousand steps, every wall reached.
    Session session(kBabywalkModule, Options({"--headless", "--time", "12:00:00.00", "--input", "600:key=Escape"}));
    std::vector<uint8_t> picture(64000);
    session.on_poll = [&](Pc& pc, uint32_t) {
      Babywalk& g = Globals(pc);
      const Sprite& b = g.baby;
      polls_->push_back(Poll{b.x, b.y, g.facing, g.frame, g.hold_count, g.move_choice, RandSeed(pc), pc.now,
                             g.s.ticks.counter});
      // The whole back buffer is the current frame at the cell on colour 0.
      std::fill(picture.begin(), picture.end(), 0);
      if (b.x >= 0 && b.x <= 272 && b.y >= 0 && b.y <= 136 && g.facing >= 1 && g.facing <= 4 && g.frame >= 1 &&
          g.frame <= kBabyFrameCounts[g.facing]) {
        const uint8_t* art = ArtFrame(g.facing, g.frame);
        for (int r = 0; r < 64; ++r) std::memcpy(&picture[(b.y + r) * 320 + b.x], art + r * 48, 48);
      }
      if (std::memcmp(picture.data(), g.s.gfx.back, 64000) != 0) ++*back_mismatches_;
      if (std::memcmp(g.s.gfx.back, g.s.gfx.screen, 64000) != 0) ++*screen_mismatches_;
    };
    code_ = session.Run();
    report_ = new RunReport(session.report());
  }
  static void TearDownTestSuite() {
    delete report_;
    polls_->clear();
  }

  static inline int code_ = -1;
  static inline RunReport* report_ = nullptr;
  static inline std::vector<Poll>* polls_ = new std::vector<Poll>;
  static inline int* back_mismatches_ = new int(0);
  static inline int* screen_mismatches_ = new int(0);
};

TEST_F(LongWalk, EndsNormallyAfterThousandsOfSteps) {
  EXPECT_EQ(code_, 0);
  EXPECT_EQ(report_->video_mode, 0x13);
  EXPECT_GT(polls_->size(), 5000u);
  std::printf("%zu polls, %.1f virtual seconds\n", polls_->size(), report_->virtual_seconds);
}

TEST_F(LongWalk, CellStaysOnTheThreePixelGridInsideTheWalls) {
  int16_t min_x = 999, max_x = -999, min_y = 999, max_y = -999;
  for (const Poll& p : *polls_) {
    ASSERT_EQ((p.x - 1) % 3, 0) << p.x;
    ASSERT_EQ(p.y % 3, 0) << p.y;
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // Every wall was reached, and none was passed.
  EXPECT_EQ(min_x, 1);
  EXPECT_EQ(max_x, 271);
  EXPECT_EQ(min_y, 0);
  EXPECT_EQ(max_y, 135);
}

TEST_F(LongWalk, BackBufferHoldsOnlyTheToddlerAndTheScreenShowsIt) {
  EXPECT_EQ(*back_mismatches_, 0);
  EXPECT_EQ(*screen_mismatches_, 0);
}

// Step by step against the poll before: one three-pixel move along one axis
// with the facing of the move, the phase rules, and walls.
TEST_F(LongWalk, StepsTurnsAndPhasesFollowTheRules) {
  const auto& v = *polls_;
  int wall_turns = 0, standing = 0, restarts = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    const Poll& a = v[i - 1];
    const Poll& b = v[i];
    const int dx = b.x - a.x, dy = b.y - a.y;
    if (dx != 0 || dy != 0) {
      ASSERT_TRUE((std::abs(dx) == 3 && dy == 0) || (dx == 0 && std::abs(dy) == 3)) << i;
      const uint8_t facing = dx < 0 ? kFacingLeft : dx > 0 ? kFacingRight : dy < 0 ? kFacingUp : kFacingDown;
      ASSERT_EQ(b.facing, facing) << i;
      if (b.facing != a.facing) {
        ASSERT_EQ(b.frame, 1) << i;   // the first step after a turn
        ++restarts;
      } else {
        ASSERT_EQ(b.frame, a.frame % kBabyFrameCounts[b.facing] + 1) << i;
      }
    } else {
      // Blocked: standing in phase 1, facing the wall it tried to walk into.
      ASSERT_EQ(b.frame, 1) << i;
      ASSERT_TRUE(FacesWall(b)) << i << " at " << b.x << "," << b.y << " facing " << int(b.facing);
      if (b.facing != a.facing) ++wall_turns;
      ++standing;
    }
  }
  EXPECT_GT(wall_turns, 0);
  EXPECT_GT(standing, wall_turns);   // standing on after the turn, without drawing
  EXPECT_GT(restarts, 100);
}

TEST_F(LongWalk, FreeWalkingRightAfterATurnShowsThePhasesInTurn) {
  // Find a run of nine steps right that starts from another facing.
  const auto& v = *polls_;
  bool found_right = false, found_up = false;
  for (size_t i = 1; i + 9 < v.size(); ++i) {
    for (const uint8_t facing : {kFacingRight, kFacingUp}) {
      if (v[i - 1].facing == facing) continue;
      bool run = true;
      for (size_t k = 0; k < 9 && run; ++k) {
        const Poll& p = v[i + k];
        const Poll& q = v[i + k - 1];
        run = p.facing == facing && (p.x != q.x || p.y != q.y);
      }
      if (!run) continue;
      std::vector<int> phases;
      for (size_t k = 0; k < 9; ++k) phases.push_back(v[i + k].frame);
      if (facing == kFacingRight) {
        EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1, 2}));
        found_right = true;
      } else {
        EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1}));
        found_up = true;
      }
    }
  }
  EXPECT_TRUE(found_right);
  EXPECT_TRUE(found_up);
}

TEST_F(LongWalk, DrawnStepsArePacedAtTwoTicksAndStandingCostsNothing) {
  const auto& v = *polls_;
  int drawn = 0, undrawn = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    const Poll& a = v[i - 1];
    const Poll& b = v[i];
    const bool changed = a.x != b.x || a.y != b.y || a.facing != b.facing || a.frame != b.frame;
    const uint64_t took = b.now - a.now;
    if (changed) {
      // ResetTicks at the top, WaitTicks(2) at the end: back to back, every
      // step ends on the second tick after the one that ended the step before.
      ASSERT_EQ(b.ticks, 2) << i;
      ASSERT_GT(took, kTick) << i;
      ASSERT_LE(took, 2 * kTick + kTick / 8) << i;
      ++drawn;
    } else {
      ASSERT_LT(took, kTick / 8) << i;
      ++undrawn;
    }
  }
  EXPECT_GT(drawn, 5000);
  EXPECT_GT(undrawn, 10);
  // About nine steps a second while walking.
  const double walking_seconds = static_cast<double>(v.back().now - v.front().now) / kPitHz;
  EXPECT_NEAR(drawn / walking_seconds, 18.2065 / 2, 0.2);
}

// A new draw happens exactly when the hold count has run out: move choice
// Random(4), then hold count Random(20), so a direction lasts max(h, 1) steps.
TEST_F(LongWalk, DirectionsAreDrawnWhenTheHoldCountRunsOut) {
  const auto& v = *polls_;
  int zero_or_one = 0, same_again = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    const Poll& a = v[i - 1];
    const Poll& b = v[i];
    if (a.hold <= 0) {
      const uint32_t s1 = Next(a.seed), s2 = Next(s1);
      ASSERT_EQ(b.seed, s2) << i;
      ASSERT_EQ(b.choice, Draw(s1, 4)) << i;
      ASSERT_EQ(b.hold, Draw(s2, 20) - 1) << i;
      if (b.hold <= 0) ++zero_or_one;   // a draw of 0 or 1: one step only
      // The same direction drawn again while walking: the phases run on.
      if (i >= 2 && b.choice == a.choice && b.frame != 1 && b.frame == a.frame % kBabyFrameCounts[b.facing] + 1 &&
          (a.x != v[i - 2].x || a.y != v[i - 2].y))
        ++same_again;
    } else {
      ASSERT_EQ(b.seed, a.seed) << i;
      ASSERT_EQ(b.choice, a.choice) << i;
      ASSERT_EQ(b.hold, a.hold - 1) << i;
    }
  }
  EXPECT_GT(zero_or_one, 10);
  EXPECT_GT(same_again, 10);
}

TEST(Babywalk, StartsFacingLeftInTheMiddleWithItsPalette) {
  Session session(kBabywalkModule, Options({"--headless", "--time", "12:00:00.00", "--input", "0:key=Escape"}));
  std::vector<uint8_t> dac;
  Babywalk* g = nullptr;
  session.on_poll = [&](Pc& pc, uint32_t) {
    g = &Globals(pc);
    dac.assign(pc.vga.dac.begin(), pc.vga.dac.end());
  };
  EXPECT_EQ(session.Run(), 0);
  // A key waiting at the start: the first pass runs, then the saver ends.
  EXPECT_EQ(session.report().input_polls, 1u);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::memcmp(dac.data(), kBabyPalette, 768), 0);
  EXPECT_EQ(g->step_delay, 2);
  // One step from (136, 48), or standing there.
  EXPECT_LE(std::abs(g->baby.x - 136) + std::abs(g->baby.y - 48), 3);
  // The frame table: every facing and phase refers to its own copy of the art.
  for (uint8_t facing = 1; facing <= 4; ++facing) {
    for (uint8_t f = 1; f <= kBabyFrameCounts[facing]; ++f) {
      ASSERT_NE(g->frames[facing][f], nullptr);
      EXPECT_NE(g->frames[facing][f], ArtFrame(facing, f));
      EXPECT_EQ(std::memcmp(g->frames[facing][f], ArtFrame(facing, f), kSpriteBytes), 0);
    }
  }
}

TEST(Babywalk, EscapeEndsInMode13WithEveryRegisterBlackAfterAnEighteenTickFade) {
  Session session(kBabywalkModule, Options({"--headless", "--input", "5:key=Escape", "--report", "r.json"}));
  uint64_t last_poll = 0;
  session.on_poll = [&](Pc& pc, uint32_t) { last_poll = pc.now; };
  EXPECT_EQ(session.Run(), 0);
  const RunReport& r = session.report();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.video_mode, 0x13);
  EXPECT_EQ(r.description, "Watch a baby walking (VGA)");
  EXPECT_TRUE(r.timer_vector_restored);
  EXPECT_TRUE(r.mouse_callback_removed);
  EXPECT_EQ(r.keys_in_buffer, 0);
  EXPECT_TRUE(r.text_lines.empty());
  for (int i = 0; i < 768; ++i) ASSERT_EQ(session.pc().vga.dac[i], 0) << i;
  const uint64_t fade = session.pc().now - last_poll;
  // FadeOut(18): a pass per tick change, nineteen in all, the first right after
  // the tick that ended the last step.
  EXPECT_GE(fade, 18 * kTick);
  EXPECT_LE(fade, 19 * kTick + kTick / 8);
}

TEST(Babywalk, APointerMoveEndsItLikeAKey) {
  Session session(kBabywalkModule, Options({"--headless", "--timeout", "60", "--input", "4:mouse=move:40:0"}));
  uint32_t polls_after = 0;
  session.on_poll = [&](Pc& pc, uint32_t) { polls_after += pc.now > 4 * kPitHz; };
  EXPECT_EQ(session.Run(), 0);
  EXPECT_EQ(session.report().video_mode, 0x13);
  EXPECT_EQ(polls_after, 1u);   // the poll after the current step ends it
  EXPECT_TRUE(session.report().mouse_callback_removed);
}

TEST(Babywalk, McgaIsEnoughToWalk) {
  Session session(kBabywalkModule, Options({"--headless", "--adapter", "mcga", "--input", "3:key=Space"}));
  EXPECT_EQ(session.Run(), 0);
  EXPECT_EQ(session.report().video_mode, 0x13);
  EXPECT_GT(session.report().input_polls, 10u);
}

TEST(Babywalk, WithoutVgaOrMcgaItPrintsTheMessageAndEndsWithoutAFade) {
  for (const char* adapter : {"cga", "ega", "hercules"}) {
    Session fresh(kBabywalkModule, Options({"--headless", "--adapter", adapter}));
    const auto text_dac = fresh.pc().vga.dac;
    Session session(kBabywalkModule, Options({"--headless", "--adapter", adapter, "--input", "5:key=Escape"}));
    EXPECT_EQ(session.Run(), 0) << adapter;
    const RunReport& r = session.report();
    EXPECT_EQ(r.text_lines, std::vector<std::string>{"This program requires a VGA/MCGA card."}) << adapter;
    EXPECT_EQ(r.video_mode, 3) << adapter;
    EXPECT_EQ(r.input_polls, 0u) << adapter;
    EXPECT_TRUE(r.timer_vector_restored) << adapter;
    EXPECT_LT(r.virtual_seconds, 0.2) << adapter;   // an 18-step fade would take a second
    EXPECT_TRUE(session.pc().vga.dac == text_dac) << adapter;
  }
}

}  // namespace
