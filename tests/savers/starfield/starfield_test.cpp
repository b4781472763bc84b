// starfield: the star frame's rules on a crafted table, the first frame of a
// run, repeatable runs, the end in text mode and the speed the profile gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/session.h"
#include "support/session_support.h"
#include "savers/starfield/starfield.h"
#include "support/param_name.h"

namespace {

HostOptions Options(std::vector<std::string> args) { return OptionsFor("starfield", std::move(args)); }

// A reference into the running machine's memory, not a copy: a test that needs the values after
// the poll copies them out.
Starfield& Globals(Pc& pc) { return GlobalsOf<Starfield>(pc); }

// The run time's generator, written out again for the expectations.
struct Generator {
  uint32_t state = 0;
  // Steps the state modulo 2^32 and scales it to 0..n-1 by the high half of the product. From
  // state 0 the states are 1, 134775814 and 3698175007, so Next(20), Next(20), Next(50) give 0, 0,
  // 43.
  int Next(uint32_t n) {
    state = state * 134775813u + 1u;
    return static_cast<int>((static_cast<uint64_t>(state) * n) >> 32);
  }
};

// A machine in mode 11h and a table whose stars stay dark and out of the way.
struct Field {
  Field() : pc(MachineConfig{}) {
    Regs r;
    r.ax = 0x0011;
    Intr(pc, 0x10, r);
    // Wait 200 and shine 0 keep these stars dark. The speed of 1 matters: a star of speed (0, 0)
    // would draw a new motion and move the generator on, which would upset the expected draws.
    for (Star& s : stars) s = Star{0, 0, 1, 0, 0, 200, 0};
  }
  uint8_t Pixel(int x, int y) { return pc.vga.planar[static_cast<size_t>(y) * kPlanarStride + x]; }
  // Counts over the whole plane, so a result of 0 also rules out dots drawn in unexpected places.
  int Lit() {
    int n = 0;
    for (uint8_t p : pc.vga.planar) n += p != 0;
    return n;
  }
  Pc pc;
  Star stars[kStarCount];
};

// Positions are unsigned and speeds signed, as in the star itself, so a step below zero becomes a
// large number and fails the same upper limit test.
struct EdgeCase {
  uint16_t x, y;
  int8_t vx, vy;
  bool restarts;
};

class StarEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(StarEdges, UnsignedEdgeTest) {
  const EdgeCase& c = GetParam();
  Field f;
  f.stars[0] = Star{c.x, c.y, c.vx, c.vy, 50, 0, 0};
  // A known state, so that the draws can be predicted in a restart and shown not to have happened
  // otherwise.
  RandSeed(f.pc) = 0;
  Generator g;
  StarFrame(f.pc, f.stars);
  const Star& s = f.stars[0];
  if (c.restarts) {
    EXPECT_EQ(s.x, 320);
    EXPECT_EQ(s.y, 240);
    // The draws must be made in the module's order: vx, vy, wait. From state 0 they give 10 - 0,
    // 10 - 0 and 43 + 5 = 48, so the star has speed (10, 10) and shine 52.
    EXPECT_EQ(s.vx, 10 - g.Next(20));
    EXPECT_EQ(s.vy, 10 - g.Next(20));
    const int wait = g.Next(50) + 5;
    // The frame that restarts the star already counts as one of its dark frames: 48 becomes 47.
    EXPECT_EQ(s.wait, wait - 1) << "a restarted star waits, dark";
    EXPECT_EQ(s.shine, 100 - wait);
    EXPECT_EQ(s.lit, 0);
    EXPECT_EQ(f.Lit(), 0);
  } else {
    EXPECT_EQ(s.x, c.x + c.vx);
    EXPECT_EQ(s.y, c.y + c.vy);
    EXPECT_EQ(s.lit, 1);
    EXPECT_EQ(s.shine, 49);
    EXPECT_EQ(f.Pixel(s.x, s.y), 1);
    EXPECT_EQ(RandSeed(f.pc), 0u) << "no motion drawn";
  }
}

// The new position decides, not the old one: 635 + 5 = 640 restarts while 634 + 5 = 639 stays, and
// 480 and 479 do the same for the rows. The star at (639, 479) goes on because it moves inwards to
// (630, 470).
INSTANTIATE_TEST_SUITE_P(Cases, StarEdges,
                         ::testing::Values(EdgeCase{635, 100, 5, 0, true}, EdgeCase{634, 100, 5, 0, false},
                                           EdgeCase{100, 475, 0, 5, true}, EdgeCase{100, 474, 0, 5, false},
                                           EdgeCase{2, 100, -3, 1, true},    // wraps to 65535
                                           EdgeCase{3, 100, -3, 1, false},   // reaches column 0
                                           EdgeCase{100, 0, 2, -1, true}, EdgeCase{639, 479, -9, -9, false}),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) {
                           const EdgeCase& c = i.param;
                           // A minus sign is not allowed in a test name, so the speeds go through
                           // ParamNumber, as in X2_Y100_VxMinus3_Vy1.
                           return "X" + std::to_string(c.x) + "_Y" + std::to_string(c.y) + "_Vx" + ParamNumber(c.vx) + "_Vy" +
                                  ParamNumber(c.vy);
                         });

TEST(StarFrame, ANewMotionOfNoSpeedWaitsInPlace) {
  Field f;
  // Find a generator state whose next two draws give speed (0, 0).
  uint32_t seed = 0;
  for (uint32_t s = 1;; ++s) {
    // A fresh generator for each candidate, so that s stays the state before the two draws. A draw
    // of 10 means speed 10 - 10 = 0, and about one state in 400 gives it twice.
    Generator g{s};
    if (g.Next(20) == 10 && g.Next(20) == 10) {
      seed = s;
      break;
    }
  }
  // Speed (0, 0) is what makes the frame draw a motion at all, here without the star being at an
  // edge.
  f.stars[0] = Star{200, 100, 0, 0, 0, 0, 0};
  RandSeed(f.pc) = seed;
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.stars[0].x, 200);
  EXPECT_EQ(f.stars[0].y, 100);
  EXPECT_EQ(f.stars[0].vx, 0);
  EXPECT_EQ(f.stars[0].vy, 0);
  const uint32_t after_first = RandSeed(f.pc);
  // The speed is still (0, 0), so this frame has to draw again and change the state.
  StarFrame(f.pc, f.stars);
  EXPECT_NE(RandSeed(f.pc), after_first) << "another motion in the next frame";
}

TEST(StarFrame, WaitShineCycle) {
  Field f;
  // The star moves in dark frames as well: x runs 101, 102, 103, 104, 105 over the five frames,
  // and it is lit at 102 and 103.
  f.stars[0] = Star{100, 100, 1, 0, 2, 1, 0};   // one frame dark, then two shining
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.stars[0].wait, 0);
  EXPECT_EQ(f.stars[0].lit, 0);
  EXPECT_EQ(f.Lit(), 0);
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.Pixel(102, 100), 1);
  EXPECT_EQ(f.stars[0].shine, 1);
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.Pixel(102, 100), 0) << "erased before it moves: no trail";
  EXPECT_EQ(f.Pixel(103, 100), 1);
  EXPECT_EQ(f.stars[0].shine, 0);
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.Lit(), 0) << "shine run out: dark";
  // Both counters had reached 0; the step below zero in the eight-bit wait starts a long dark
  // spell.
  EXPECT_EQ(f.stars[0].wait, 255) << "wait wraps";
  EXPECT_EQ(f.stars[0].x, 104);
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.stars[0].wait, 254);
  EXPECT_EQ(f.Lit(), 0);
}

TEST(StarFrame, NeverErasesAnotherStarsDot) {
  Field f;
  // Frame 1: stars 0 and 2 both aim at (110, 100); 0 comes first and draws it,
  // 2 finds it white and stays dark. Frame 2: 0 moves on, star 1 arrives at
  // (110, 100) and draws it; star 2 must not erase it.
  f.stars[0] = Star{100, 100, 10, 0, 50, 0, 0};
  // Star 1 spends its one dark frame at (110, 95), so it reaches (110, 100) in frame 2, after star
  // 0 has left and before star 2 is handled.
  f.stars[1] = Star{110, 90, 0, 5, 50, 1, 0};
  f.stars[2] = Star{110, 110, 0, -10, 50, 0, 0};
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.Pixel(110, 100), 1);
  EXPECT_EQ(f.stars[0].lit, 1);
  // This flag records who drew the dot: star 2 did not, so it must leave the pixel alone when it
  // moves on.
  EXPECT_EQ(f.stars[2].lit, 0);
  EXPECT_EQ(f.stars[2].shine, 49) << "its shine still goes down";
  StarFrame(f.pc, f.stars);
  EXPECT_EQ(f.stars[1].lit, 1);
  EXPECT_EQ(f.stars[1].y, 100);
  EXPECT_EQ(f.Pixel(110, 100), 1) << "star 1's dot survives star 2";
  EXPECT_EQ(f.Pixel(120, 100), 1);
  EXPECT_EQ(f.Pixel(110, 90), 1);
  // One dot for each of the three stars, and none left over from frame 1.
  EXPECT_EQ(f.Lit(), 3);
}

TEST(Starfield, FirstFrameFollowsTheGenerator) {
  Session session(kStarfieldModule, Options({"--input", "2:key=Escape"}));
  std::vector<Star> after;
  std::vector<uint8_t> raw;
  session.on_poll = [&](Pc& pc, uint32_t n) {
    // The first poll shows the table after exactly one frame; later ones would overwrite the
    // copies.
    if (n != 1) return;
    const Starfield& g = Globals(pc);
    after.assign(g.stars, g.stars + kStarCount);
    raw = RawDisplay(pc);
  };
  EXPECT_EQ(session.Run(), 0);
  // Fails here if the first poll never came, before the loop indexes the copy.
  ASSERT_EQ(after.size(), static_cast<size_t>(kStarCount));
  Generator gen;
  int from_corner = 0, restarted = 0;
  for (int i = 0; i < kStarCount; ++i) {
    SCOPED_TRACE(i + 1);
    // Declarators are evaluated from left to right, which fixes the order of the draws. The first
    // star gets speed (10, 10) and wait 48, so it is expected at (10, 10) with wait 47 and shine
    // 52.
    int vx = 10 - gen.Next(20), vy = 10 - gen.Next(20), wait = gen.Next(50) + 5;
    int x = vx, y = vy;
    if (vx < 0 || vy < 0) {   // 0 + a negative speed wraps past 639 or 479
      vx = 10 - gen.Next(20);
      vy = 10 - gen.Next(20);
      wait = gen.Next(50) + 5;
      x = 320;
      y = 240;
      ++restarted;
    } else {
      ++from_corner;
    }
    EXPECT_EQ(after[i].x, x);
    EXPECT_EQ(after[i].y, y);
    EXPECT_EQ(after[i].vx, vx);
    EXPECT_EQ(after[i].vy, vy);
    EXPECT_EQ(after[i].wait, wait - 1);
    EXPECT_EQ(after[i].shine, 100 - wait);
    EXPECT_EQ(after[i].lit, 0);
  }
  // Both ways through the loop must have occurred, or one of the two rules would have gone
  // unchecked. Neither speed is negative in about (11/20)^2, or 30 %, of the draws.
  EXPECT_GT(from_corner, 0);
  EXPECT_GT(restarted, 0);
  ASSERT_EQ(raw.size(), 640u * 480u + 768u);
  // The shortest wait drawn is 5, which leaves 4 after the first frame, so no star can be lit yet.
  // The 768 bytes behind the pixels are left out.
  for (size_t i = 0; i < 640u * 480u; ++i) ASSERT_EQ(raw[i], 0) << "every star still waits";
}

// Returns one picture for each listed poll, in the order the polls come and not in that of the
// list. A poll the run does not reach adds nothing, so the caller checks the count.
std::vector<std::vector<uint8_t>> Frames(const std::vector<uint32_t>& polls) {
  Session session(kStarfieldModule, Options({"--time", "09:30:00.00", "--input", "4:key=Escape"}));
  std::vector<std::vector<uint8_t>> out;
  session.on_poll = [&](Pc& pc, uint32_t n) {
    if (std::find(polls.begin(), polls.end(), n) != polls.end()) out.push_back(RawDisplay(pc));
  };
  session.Run();
  return out;
}

TEST(Starfield, TwoRunsShowTheSameStars) {
  const std::vector<uint32_t> polls = {60, 200, 500};
  const auto first = Frames(polls);
  ASSERT_EQ(first.size(), polls.size());
  // Another time of day changes nothing: the generator is never seeded.
  Session other(kStarfieldModule, Options({"--time", "17:45:12.34", "--input", "4:key=Escape"}));
  std::vector<std::vector<uint8_t>> second;
  other.on_poll = [&](Pc& pc, uint32_t n) {
    if (std::find(polls.begin(), polls.end(), n) != polls.end()) second.push_back(RawDisplay(pc));
  };
  other.Run();
  EXPECT_EQ(first, second);
  for (const auto& frame : first) {
    int white = 0;
    for (size_t i = 0; i < 640u * 480u; ++i) white += frame[i] == 1;
    // Guards against two runs that agree because both are black. The upper limit holds as a star
    // lights one pixel at most.
    EXPECT_GT(white, 10);
    EXPECT_LE(white, kStarCount);
  }
}

TEST(Starfield, EndsInClearedTextModeThree) {
  // Starting from mode 12h as well shows that the module ends in mode 3 whatever mode it found.
  for (uint8_t shell_mode : {uint8_t{3}, uint8_t{0x12}}) {
    Session session(kStarfieldModule, Options({"--input", "2:key=Escape"}));
    Pc& pc = session.pc();
    Regs r;
    r.ax = shell_mode;
    Intr(pc, 0x10, r);
    const char shell[] = "C:\\MENUVOX>";
    // A text cell is a character and an attribute byte, hence the step of 2; the bound drops the
    // string's closing zero.
    for (size_t i = 0; i + 1 < sizeof shell; ++i) pc.Linear(kVideoText)[i * 2] = static_cast<uint8_t>(shell[i]);
    // Column 11 is just behind the 11 characters of the prompt, so the 0 expected at the end
    // proves that the cursor was moved.
    pc.Linear(kBiosData)[kBdaCursor] = 11;
    bool saw_mode_11 = false;
    session.on_poll = [&](Pc& p, uint32_t) { saw_mode_11 = saw_mode_11 || p.VideoMode() == 0x11; };
    EXPECT_EQ(session.Run(), 0);
    // Without this, a run that never reached its graphics mode could pass the checks on mode 3.
    EXPECT_TRUE(saw_mode_11);
    const RunReport& rep = session.report();
    EXPECT_EQ(rep.video_mode, 3);
    EXPECT_EQ(rep.keys_in_buffer, 0);
    EXPECT_TRUE(rep.timer_vector_restored);
    EXPECT_TRUE(rep.mouse_callback_removed);
    EXPECT_EQ(rep.description, "Starfield (VGA)");
    const uint8_t* text = pc.Linear(kVideoText);
    for (int i = 0; i < 80 * 25; ++i) {
      ASSERT_EQ(text[i * 2], ' ') << i;
      ASSERT_EQ(text[i * 2 + 1], 0x07) << i;
    }
    EXPECT_EQ(pc.Linear(kBiosData)[kBdaCursor], 0);
  }
}

// What the machine profile makes of a run: frames per second and how long a
// star takes from the centre to the edge.
TEST(Starfield, SpeedOfTheProfile) {
  Session session(kStarfieldModule, Options({"--input", "11:key=Escape"}));
  uint32_t frames = 0;
  uint64_t first_at = 0, last_at = 0;
  uint32_t restarts = 0;
  std::vector<uint16_t> last_x(kStarCount, 0), last_y(kStarCount, 0);
  session.on_poll = [&](Pc& pc, uint32_t n) {
    const Starfield& g = Globals(pc);
    if (n == 1) first_at = pc.now;
    last_at = pc.now;
    ++frames;
    for (int i = 0; i < kStarCount; ++i) {
      const Star& s = g.stars[i];
      // A restart shows as a star at the centre that was elsewhere at the poll before. The first
      // poll is skipped, as the zeros in last_x and last_y are not positions that were seen.
      if (n > 1 && s.x == 320 && s.y == 240 && (last_x[i] != 320 || last_y[i] != 240)) ++restarts;
      last_x[i] = s.x;
      last_y[i] = s.y;
    }
  };
  session.Run();
  const double seconds = static_cast<double>(last_at - first_at) / kPitHz;
  // The time from the first poll to the last spans one interval fewer than there are polls.
  const double fps = (frames - 1) / seconds;
  // Star-frames per restart, a mean over all stars that includes the frames they spend waiting in
  // the dark.
  const double frames_per_crossing = static_cast<double>(frames) * kStarCount / restarts;
  std::printf("starfield: %.0f frames/s, %.1f frames from centre to edge, %.2f s per crossing\n", fps,
              frames_per_crossing, frames_per_crossing / fps);
  // A 486 with BIOS pixel calls: a few hundred frames a second, a star
  // crossing in a fraction of a second, not in a blink nor at a crawl.
  EXPECT_GT(fps, 150);
  EXPECT_LT(fps, 800);
  EXPECT_GT(frames_per_crossing / fps, 0.05);
  EXPECT_LT(frames_per_crossing / fps, 0.5);
}

}  // namespace
