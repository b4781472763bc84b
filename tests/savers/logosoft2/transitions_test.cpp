// The picture transitions and the line primitives on synthetic pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/vga.h"
#include "savers/logosoft2/lines.h"
#include "savers/logosoft2/transitions.h"
#include "support/rig.h"
#include "support/param_name.h"

namespace {

// A machine on which only the retrace waits take time, so that every step of a
// transition lasts exactly one display frame and a moment between two retraces
// shows the picture of one step.
constexpr MachineProfile kFreeWork = {"free work", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The configuration keeps only the pointer, so the profile has to outlive the rig built from it.
// Everything else stays as the rig's default.
MachineConfig Config(const MachineProfile* profile) {
  MachineConfig c = Rig::Default();
  c.profile = profile;
  return c;
}

// Never 0, so that the stripes' colour-0 lines stand out; rows and columns all differ.
uint8_t Pixel(uint32_t seed, int x, int y) {
  // Multiplying x and y by different odd constants keeps swapped coordinates from giving the same
  // value by symmetry, and the shifts bring high bits down into the remainder taken at the end.
  // The seed selects the picture, so two seeds give two unrelated ones.
  uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<uint32_t>(y) * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // The remainder runs from 0 to 254, so adding 1 gives 1 to 255: it fits a byte and leaves colour
  // 0 out.
  return static_cast<uint8_t>(1 + h % 255);
}

using Screen = std::vector<uint8_t>;

// Catches the screen at chosen moments of the run through the host's deadline.
class Probe : public HostLink {
 public:
  // The times must ascend, because only the next one is armed; an earlier one further down the
  // list would be overdue when its turn came. The probe registers itself as the host, so it has to
  // stay in place for the whole run.
  Probe(Pc& pc, std::vector<uint64_t> times) : pc_(pc), times_(std::move(times)) {
    pc_.host = this;
    Arm();
  }
  // Unhooks the probe before its shots go away, so that no later service call reaches a destroyed
  // object.
  ~Probe() override { pc_.host = nullptr; }
  // Runs when the armed deadline comes and copies the 64000 visible bytes, since the transition
  // goes on drawing over them afterwards. The index moves on before the next arming; otherwise the
  // same moment would be armed again.
  void Service(Pc& pc) override {
    const uint8_t* screen = pc.Linear(kVideoGraphics);
    shots.emplace_back(screen, screen + 64000);
    ++next_;
    Arm();
  }
  void InputPoll(Pc&, uint32_t) override {}
  void TextLine(Pc&, const std::string&) override {}
  std::vector<Screen> shots;

 private:
  // With no times left the deadline becomes UINT64_MAX, which the clock does not reach in a test.
  // Rescheduling follows the change so that the new deadline is taken into account.
  void Arm() {
    pc_.host_deadline = next_ < times_.size() ? times_[next_] : UINT64_MAX;
    pc_.Reschedule();
  }
  Pc& pc_;
  std::vector<uint64_t> times_;
  size_t next_ = 0;
};

// Two different pictures lie in the back buffer and on the screen, and the clock stands on a
// retrace. A test runs one transition from there and checks either the final screen and the count
// of retraces, or single steps caught by ScreensAfter.
class Transitions : public ::testing::Test {
 protected:
  explicit Transitions(const MachineProfile* profile = &kFreeWork) : rig(Config(profile)) {}
  void SetUp() override {
    rig.StartAll();
    SetMode13(rig.s);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Seed 1 is the picture to bring in, seed 2 the one to be covered. A row or column can
        // therefore be traced to its source and to its place in that source. Both are written
        // after the mode is set, so setting it cannot disturb them.
        rig.s.gfx.back[y * 320 + x] = Pixel(1, x, y);
        rig.s.gfx.screen[y * 320 + x] = Pixel(2, x, y);
      }
    }
    std::memcpy(before, rig.s.gfx.screen, 64000);
    WaitRetrace(rig.s, 1);   // start on a retrace, as after a step
    start = rig.pc->now;
  }

  // The start of the k-th vertical retrace after `start`.
  uint64_t Retrace(int k) const {
    // For k = 0 this is `start` itself, which gives the moment before the first wait of the
    // transition has ended.
    uint64_t t = start;
    for (int i = 0; i < k; ++i) t = VgaNextRetraceStart(t);
    return t;
  }
  int RetracesSinceStart() const {
    int n = 0;
    // The comparison includes the present moment: a transition that returns exactly on its last
    // retrace has that one counted, so 200 waits give 200 and not 199.
    for (uint64_t t = VgaNextRetraceStart(start); t <= rig.pc->now; t = VgaNextRetraceStart(t)) ++n;
    return n;
  }
  // Screens between the k-th and the next retrace, for each k.
  std::vector<Screen> ScreensAfter(std::vector<int> ks, const std::function<void()>& run) {
    // The shot is taken 1000 clocks after the retrace, under a millisecond into a frame of about
    // 14 ms. With free work the step that follows the retrace is finished by then and the next has
    // not begun. The values of k must ascend, as the probe requires.
    std::vector<uint64_t> times;
    for (int k : ks) times.push_back(Retrace(k) + 1000);
    Probe probe(*rig.pc, times);
    run();
    // A transition that waits first draws its last step after its last retrace.
    if (!times.empty() && rig.pc->now < times.back()) rig.pc->AdvanceTo(times.back() + 1);
    EXPECT_EQ(probe.shots.size(), ks.size());
    probe.shots.resize(ks.size());
    return probe.shots;
  }

  // The row on the screen and the row of the picture are separate arguments, because most
  // transitions show picture rows away from their final place.
  static bool RowIs(const Screen& screen, int row, const uint8_t* picture, int picture_row) {
    return std::memcmp(screen.data() + row * 320, picture + picture_row * 320, 320) == 0;
  }
  static bool ColumnIs(const Screen& screen, int column, const uint8_t* picture, int picture_column) {
    for (int y = 0; y < 200; ++y) {
      if (screen[y * 320 + column] != picture[y * 320 + picture_column]) return false;
    }
    return true;
  }
  // Neither picture contains colour 0, so a row found black was drawn black by the transition and
  // is no remnant of either.
  static bool RowIsBlack(const Screen& screen, int row) {
    for (int x = 0; x < 320; ++x) {
      if (screen[row * 320 + x] != 0) return false;
    }
    return true;
  }
  static bool ColumnIsBlack(const Screen& screen, int column) {
    for (int y = 0; y < 200; ++y) {
      if (screen[y * 320 + column] != 0) return false;
    }
    return true;
  }
  Screen Now() const { return Screen(rig.s.gfx.screen, rig.s.gfx.screen + 64000); }
  const uint8_t* Back() const { return rig.s.gfx.back; }

  Rig rig;
  // The screen as SetUp left it, for the parts a transition has not reached yet.
  uint8_t before[64000];
  // The origin for Retrace and RetracesSinceStart. A test that times several transitions on one
  // rig has to set it again before each.
  uint64_t start = 0;
};

using TransitionFn = void (*)(Saver&, uint8_t, uint8_t);

struct EndCase {
  const char* name;
  TransitionFn run;
  uint8_t direction;
  int steps;   // retrace waits at delay 1; 0: the code is not the transition's
};

class EveryCode : public Transitions, public ::testing::WithParamInterface<EndCase> {};

// Runs a transition to its end at delay 1. The draw colour is set to 15 first, so that a
// transition that changes it can be told from one that leaves it alone.
TEST_P(EveryCode, EndsWithTheBackBufferAfterOneRetracePerStep) {
  const EndCase c = GetParam();
  rig.s.gfx.draw_colour = 15;
  c.run(rig.s, c.direction, 1);
  if (c.steps == 0) {
    EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, before, 64000)) << "an unlisted code draws nothing";
    EXPECT_EQ(rig.pc->now, start) << "and returns at once";
  } else {
    EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, rig.s.gfx.back, 64000));
    EXPECT_EQ(RetracesSinceStart(), c.steps);
  }
  // The function is compared, not the direction: StripeWipe leaves 0 even for codes 4 and 255,
  // where it draws nothing.
  EXPECT_EQ(rig.s.gfx.draw_colour, c.run == &StripeWipe ? 0 : 15) << "StripeWipe sets it for any code";
}

// The step counts follow the distance covered: 200 rows or 320 columns one at a time, and 160
// steps for the sideways slides, which bring in two columns each. The slide from the bottom waits
// only 199 times, because each of its steps already shows one row more at the lower edge.
std::vector<EndCase> EndCases() {
  std::vector<EndCase> cases = {
      {"MirrorUp", &MirrorBandWipe, 0, 200},    {"MirrorDown", &MirrorBandWipe, 1, 200},
      {"MirrorCode2", &MirrorBandWipe, 2, 0},   {"MirrorCode3", &MirrorBandWipe, 3, 0},
      {"SmearTopDown", &SmearWipe, 0, 200},     {"SmearBottomUp", &SmearWipe, 1, 200},
      {"SmearRightLeft", &SmearWipe, 2, 320},   {"SmearLeftRight", &SmearWipe, 3, 320},
      {"StripeBottomUp", &StripeWipe, 0, 200},  {"StripeTopDown", &StripeWipe, 1, 200},
      {"StripeRightLeft", &StripeWipe, 2, 320}, {"StripeLeftRight", &StripeWipe, 3, 320},
      {"SlideFromBottom", &SlideIn, 0, 199},    {"SlideFromTop", &SlideIn, 1, 200},
      {"SlideFromRight", &SlideIn, 2, 160},     {"SlideFromLeft", &SlideIn, 3, 160},
  };
  struct Named {
    const char* name;
    TransitionFn run;
  };
  const Named all[] = {{"Mirror", &MirrorBandWipe}, {"Smear", &SmearWipe}, {"Stripe", &StripeWipe}, {"Slide", &SlideIn}};
  static const char* const names[4][2] = {{"MirrorCode4", "MirrorCode255"},
                                          {"SmearCode4", "SmearCode255"},
                                          {"StripeCode4", "StripeCode255"},
                                          {"SlideCode4", "SlideCode255"}};
  // Code 4 is the first past the four directions and 255 the largest a byte holds, so both sides
  // of the unlisted range are covered for each transition.
  for (int i = 0; i < 4; ++i) {
    cases.push_back({names[i][0], all[i].run, 4, 0});
    cases.push_back({names[i][1], all[i].run, 255, 0});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryCode, ::testing::ValuesIn(EndCases()),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Delay 0 must still draw the whole picture, only without waiting. Since that run takes no time on
// this profile, `start` remains valid for the second one, where 160 steps of three retraces make
// 480.
TEST_F(Transitions, DelayIsTheRetracesPerStep) {
  SmearWipe(rig.s, 0, 0);
  EXPECT_EQ(rig.pc->now, start) << "delay 0 waits for nothing";
  EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, rig.s.gfx.back, 64000));
  // The first run left the finished picture on the screen. Without putting the old one back, the
  // last comparison would hold even if SlideIn drew nothing.
  std::memcpy(rig.s.gfx.screen, before, 64000);
  SlideIn(rig.s, 3, 3);
  EXPECT_EQ(RetracesSinceStart(), 3 * 160);
  EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, rig.s.gfx.back, 64000));
}

// The band of MirrorBandWipe: rows done, rows of the band turned upside down,
// rows not reached as they were.
TEST_F(Transitions, MirrorBandRunsDownUpsideDown) {
  // The chosen steps surround the point where the band meets the lower edge: at 159 it still has
  // its 40 rows, at 160 it has 39, at 199 none.
  const std::vector<int> steps = {0, 1, 100, 159, 160, 170, 198, 199};
  std::vector<int> ks;
  for (int i : steps) ks.push_back(i + 1);   // each step waits first
  const auto shots = ScreensAfter(ks, [&] { MirrorBandWipe(rig.s, 1, 1); });
  for (size_t j = 0; j < steps.size(); ++j) {
    const int i = steps[j];
    const int b = std::min(i + 40, 199) - i;
    if (i <= 159) {
      EXPECT_EQ(b, 40);
    }
    for (int row = 0; row < 200; ++row) {
      // At step 100 with b = 40, row 101 shows picture row 200 + 40 - 101 = 139 and row 140 shows
      // picture row 100. The band is thus the picture rows 100 to 139 in reverse order, while row
      // 100 itself is already in place.
      if (row <= i) ASSERT_TRUE(RowIs(shots[j], row, Back(), row)) << "step " << i << " row " << row;
      else if (row <= i + b) ASSERT_TRUE(RowIs(shots[j], row, Back(), 2 * i + b - row)) << "step " << i << " row " << row;
      else ASSERT_TRUE(RowIs(shots[j], row, before, row)) << "step " << i << " row " << row;
    }
  }
}

// The same band seen from the other side: the step's row runs from 199 to 0, so step 199 follows
// the first retrace and step 0 the 200th. Listing the steps from high to low keeps the capture
// times ascending.
TEST_F(Transitions, MirrorBandRunsUpUpsideDown) {
  const std::vector<int> steps = {199, 198, 100, 40, 39, 0};
  std::vector<int> ks;
  for (int i : steps) ks.push_back(199 - i + 1);
  const auto shots = ScreensAfter(ks, [&] { MirrorBandWipe(rig.s, 0, 1); });
  for (size_t j = 0; j < steps.size(); ++j) {
    const int i = steps[j];
    const int b = i - std::max(i - 40, 0);
    for (int row = 0; row < 200; ++row) {
      // At step 100 the band covers rows 60 to 99, and row 60 shows picture row 200 - 40 - 60 =
      // 100, row 99 picture row 61. Below step 40 the band is cut off at row 0: at step 39 it has
      // 39 rows.
      if (row >= i) ASSERT_TRUE(RowIs(shots[j], row, Back(), row)) << "step " << i << " row " << row;
      else if (row >= i - b) ASSERT_TRUE(RowIs(shots[j], row, Back(), 2 * i - b - row)) << "step " << i << " row " << row;
      else ASSERT_TRUE(RowIs(shots[j], row, before, row)) << "step " << i << " row " << row;
    }
  }
}

// The line and k must agree: for a wipe towards higher lines the line equals k, for one towards
// lower lines it is the last line less k, such as column 319 - 119 = 200. The step is drawn before
// its wait, so k = 0 is the picture before the first retrace.
struct WipeCase {
  uint8_t direction;
  bool columns;
  int line;   // the step's row or column
  int k;      // steps done before it
};

// SmearWipe: the uncovered side right up to and including the step's line,
// everything beyond it repeating that line.
void PrintTo(const WipeCase& c, std::ostream* os) {
  *os << "direction " << int(c.direction) << (c.columns ? " column " : " row ") << c.line << " after " << c.k << " steps";
}

class Smears : public Transitions, public ::testing::WithParamInterface<WipeCase> {};

TEST_P(Smears, RepeatTheCurrentLineBeyondTheEdge) {
  const WipeCase c = GetParam();
  const auto shots = ScreensAfter({c.k}, [&] { SmearWipe(rig.s, c.direction, 1); });
  // The meaning of the codes differs between transitions: here code 0 runs from the top down, in
  // StripeWipe code 1 does. Columns agree, with 3 running from left to right in both.
  const bool rising = c.direction == 0 || c.direction == 3;   // lines done lie below the step's
  const int count = c.columns ? 320 : 200;
  for (int l = 0; l < count; ++l) {
    const bool done = rising ? l <= c.line : l >= c.line;
    // With direction 2 at column 200, columns 200 to 319 show themselves, and columns 0 to 199 all
    // show column 200.
    const int source = done ? l : c.line;
    if (c.columns) ASSERT_TRUE(ColumnIs(shots[0], l, Back(), source)) << "column " << l;
    else ASSERT_TRUE(RowIs(shots[0], l, Back(), source)) << "row " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, Smears,
                         ::testing::Values(WipeCase{2, true, 319, 0},    // at once: the last column across
                                           WipeCase{2, true, 200, 119}, WipeCase{3, true, 0, 0},
                                           WipeCase{3, true, 57, 57}, WipeCase{0, false, 50, 50},
                                           WipeCase{1, false, 199, 0}, WipeCase{1, false, 120, 79}),
                         [](const ::testing::TestParamInfo<WipeCase>& i) {
                           return "Direction" + std::to_string(i.param.direction) + (i.param.columns ? "_Column" : "_Row") +
                                  std::to_string(i.param.line);
                         });

// StripeWipe: done side right, then copies of the step's line at distances
// m(m + 3)/2 beyond it and colour-0 lines between.
class Stripes : public Transitions, public ::testing::WithParamInterface<WipeCase> {};

// From row 60 downwards the copies of picture row 60 stand at rows 60, 62, 65, 69 and so on, with
// one, two, then three black rows between them. Each gap is one line wider than the last.
TEST_P(Stripes, CopiesAtGrowingDistances) {
  const WipeCase c = GetParam();
  const auto shots = ScreensAfter({c.k}, [&] { StripeWipe(rig.s, c.direction, 1); });
  const bool rising = c.direction == 1 || c.direction == 3;
  const int count = c.columns ? 320 : 200;
  // The list holds m(m + 3)/2 for m = 0 to 23. The next value, 324, lies beyond the widest
  // possible distance of 319, so the list serves rows and columns alike.
  const int copies[] = {0, 2, 5, 9, 14, 20, 27, 35, 44, 54, 65, 77, 90, 104, 119, 135, 152, 170, 189, 209, 230, 252, 275, 299};
  for (int l = 0; l < count; ++l) {
    const int distance = rising ? l - c.line : c.line - l;
    const Screen& shot = shots[0];
    // A negative distance means the wipe has passed the line. Distance 0 is left to the list of
    // copies, which makes the step's own line the first copy.
    if (distance < 0) {
      if (c.columns) ASSERT_TRUE(ColumnIs(shot, l, Back(), l)) << "column " << l;
      else ASSERT_TRUE(RowIs(shot, l, Back(), l)) << "row " << l;
      continue;
    }
    const bool copy = std::find(std::begin(copies), std::end(copies), distance) != std::end(copies);
    bool right;
    if (c.columns) right = copy ? ColumnIs(shot, l, Back(), c.line) : ColumnIsBlack(shot, l);
    else right = copy ? RowIs(shot, l, Back(), c.line) : RowIsBlack(shot, l);
    ASSERT_TRUE(right) << (copy ? "a copy at " : "a colour-0 line at ") << (c.columns ? "column " : "row ") << l;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, Stripes,
                         ::testing::Values(WipeCase{1, false, 0, 0},   // rows 0, 2, 5, ..., 189
                                           WipeCase{1, false, 60, 60}, WipeCase{0, false, 199, 0},
                                           WipeCase{0, false, 150, 49}, WipeCase{2, true, 319, 0},
                                           WipeCase{2, true, 300, 19}, WipeCase{3, true, 0, 0},
                                           WipeCase{3, true, 10, 10}),
                         [](const ::testing::TestParamInfo<WipeCase>& i) {
                           return "Direction" + std::to_string(i.param.direction) + (i.param.columns ? "_Column" : "_Row") +
                                  std::to_string(i.param.line);
                         });

// The black lines are drawn with the shared draw colour, and the previous one is not restored.
// Code that draws after this wipe has to set its colour again.
TEST_F(Transitions, StripeLeavesTheDrawColourAtZero) {
  rig.s.gfx.draw_colour = 200;
  StripeWipe(rig.s, 1, 0);
  EXPECT_EQ(rig.s.gfx.draw_colour, 0);
}

TEST_F(Transitions, SlideFromTheRightTwoColumnsPerStep) {
  const std::vector<int> ks = {1, 2, 80, 159};
  const auto shots = ScreensAfter(ks, [&] { SlideIn(rig.s, 2, 1); });
  for (size_t j = 0; j < ks.size(); ++j) {
    // The left edge of the picture leads: after one step columns 318 and 319 show picture columns
    // 0 and 1, after 80 steps column 160 shows picture column 0. The old picture is covered where
    // it stands, not pushed along.
    const int in = 2 * ks[j];   // columns slid in
    for (int x = 0; x < 320; ++x) {
      if (x >= 320 - in) ASSERT_TRUE(ColumnIs(shots[j], x, Back(), x - (320 - in))) << "step " << ks[j] << " column " << x;
      else ASSERT_TRUE(ColumnIs(shots[j], x, before, x)) << "step " << ks[j] << " column " << x;
    }
  }
}

TEST_F(Transitions, SlideFromTheLeftTwoColumnsPerStep) {
  const std::vector<int> ks = {1, 2, 80, 159};
  const auto shots = ScreensAfter(ks, [&] { SlideIn(rig.s, 3, 1); });
  for (size_t j = 0; j < ks.size(); ++j) {
    // Here the right edge leads: after one step columns 0 and 1 show picture columns 318 and 319,
    // after 80 steps column 0 shows picture column 160.
    const int in = 2 * ks[j];
    for (int x = 0; x < 320; ++x) {
      if (x < in) ASSERT_TRUE(ColumnIs(shots[j], x, Back(), 320 - in + x)) << "step " << ks[j] << " column " << x;
      else ASSERT_TRUE(ColumnIs(shots[j], x, before, x)) << "step " << ks[j] << " column " << x;
    }
  }
}

TEST_F(Transitions, SlideUpFromTheBottomRowByRow) {
  // Between the retraces after step i the next step's new row is already at 199.
  const std::vector<int> steps = {0, 1, 100, 197};
  std::vector<int> ks;
  for (int i : steps) ks.push_back(i + 1);
  const auto shots = ScreensAfter(ks, [&] { SlideIn(rig.s, 0, 1); });
  for (size_t j = 0; j < steps.size(); ++j) {
    const int i = steps[j];
    for (int row = 0; row < 199; ++row) {
      // After step 100, row 98 shows picture row 0 and row 198 shows picture row 100. Row 199 is
      // checked apart from the loop, as it already holds the row the next step will move up, here
      // 101.
      if (row >= 198 - i) ASSERT_TRUE(RowIs(shots[j], row, Back(), row - (198 - i))) << "step " << i << " row " << row;
      else ASSERT_TRUE(RowIs(shots[j], row, before, row)) << "step " << i << " row " << row;
    }
    EXPECT_TRUE(RowIs(shots[j], 199, Back(), i + 1)) << "step " << i;
  }
  EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, rig.s.gfx.back, 64000));   // the last copy puts row 199 right
}

TEST_F(Transitions, SlideDownFromTheTopRowByRow) {
  const std::vector<int> ks = {1, 2, 100, 199};
  const auto shots = ScreensAfter(ks, [&] { SlideIn(rig.s, 1, 1); });
  for (size_t j = 0; j < ks.size(); ++j) {
    // The bottom of the picture comes first: after one retrace row 0 shows picture row 199, after
    // 100 retraces rows 0 to 99 show picture rows 100 to 199.
    const int k = ks[j] - 1;   // rows 0..k are in: picture rows 199 - k .. 199
    for (int row = 0; row < 200; ++row) {
      if (row <= k) ASSERT_TRUE(RowIs(shots[j], row, Back(), 199 - k + row)) << "step " << k << " row " << row;
      else ASSERT_TRUE(RowIs(shots[j], row, before, row)) << "step " << k << " row " << row;
    }
  }
}

// Offsets and length in bytes within the 64000 of the screen. The length must fit 16 bits, as the
// test narrows it for MoveBytes; the longest here is 199 * 320 = 63680.
struct MoveCase {
  int from, to, count;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.count << " bytes from " << c.from << " to " << c.to; }

class Moves : public Transitions, public ::testing::WithParamInterface<MoveCase> {};

// The expected screen comes from memmove, which is defined for overlapping ranges. The whole
// screen is compared, so a byte written before or after the target range fails as well.
TEST_P(Moves, OverlapComesOutRight) {
  const MoveCase c = GetParam();
  Screen expected(before, before + 64000);
  std::memmove(expected.data() + c.to, expected.data() + c.from, static_cast<size_t>(c.count));
  MoveBytes(rig.s, rig.s.gfx.screen + c.from, rig.s.gfx.screen + c.to, static_cast<uint16_t>(c.count));
  EXPECT_EQ(Now(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Moves,
                         ::testing::Values(MoveCase{0, 320, 199 * 320},      // source below: backwards
                                           MoveCase{320, 0, 199 * 320},      // source above: forwards
                                           MoveCase{1000, 1004, 4000},       // one word apart
                                           MoveCase{1004, 1000, 4000},
                                           MoveCase{1000, 1002, 400}, MoveCase{1002, 1000, 400},   // closer than a word
                                           MoveCase{0, 32000, 32000},        // apart
                                           MoveCase{500, 900, 0},            // nothing
                                           MoveCase{100, 90, 7}, MoveCase{90, 100, 7}),
                         [](const ::testing::TestParamInfo<MoveCase>& i) {
                           return "From" + std::to_string(i.param.from) + "_To" + std::to_string(i.param.to) + "_Bytes" +
                                  std::to_string(i.param.count);
                         });   // a tail of odd bytes

// Lines: both ends, one pixel per step of the longer axis, each within half a
// pixel of the true line, nothing else touched.
struct LineCase {
  int16_t x1, y1, x2, y2;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
}

class Lines : public Transitions, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, GeneralLineIsStraightAndClosed) {
  const LineCase c = GetParam();
  // A ground of 3 and a draw colour of 77 make each pixel either untouched or drawn; a third value
  // fails at once.
  std::memset(rig.s.gfx.screen, 3, 64000);
  rig.s.gfx.draw_colour = 77;
  Line(rig.s, c.x1, c.y1, c.x2, c.y2);
  const Screen shot = Now();
  EXPECT_EQ(shot[c.y1 * 320 + c.x1], 77);
  EXPECT_EQ(shot[c.y2 * 320 + c.x2], 77);
  const int dx = std::abs(c.x2 - c.x1), dy = std::abs(c.y2 - c.y1);
  int drawn = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = shot[y * 320 + x];
      ASSERT_TRUE(v == 3 || v == 77);
      if (v != 77) continue;
      ++drawn;
      // The longer axis selects the coordinate that must be exact in count and the one that may be
      // rounded. A single point has dx = dy = 0 and comes this way too, hence the guard against
      // dividing by zero; in the other branch dy exceeds dx and cannot be zero.
      if (dx >= dy) {
        ASSERT_TRUE(x >= std::min(c.x1, c.x2) && x <= std::max(c.x1, c.x2)) << x << "," << y;
        const double ideal = c.y1 + (dx == 0 ? 0.0 : static_cast<double>(x - c.x1) * (c.y2 - c.y1) / (c.x2 - c.x1));
        ASSERT_LE(std::abs(y - ideal), 0.5) << x << "," << y;
      } else {
        ASSERT_TRUE(y >= std::min(c.y1, c.y2) && y <= std::max(c.y1, c.y2)) << x << "," << y;
        // For (10,10)-(13,100) the true line at y = 40 is x = 10 + 30 * 3 / 90 = 11. At y = 55 it
        // is 11.5, where 11 and 12 are both accepted, so the rounding of ties is left open.
        const double ideal = c.x1 + static_cast<double>(y - c.y1) * (c.x2 - c.x1) / (c.y2 - c.y1);
        ASSERT_LE(std::abs(x - ideal), 0.5) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(drawn, std::max(dx, dy) + 1) << "one pixel per step of the longer axis";

  // The back twin draws the same into the back buffer and leaves the screen alone.
  std::memset(rig.s.gfx.back, 3, 64000);
  // The value 9 is neither the ground nor the draw colour. The two pixels checked below are the
  // corners, which are the ends of the full diagonal among the cases, so a line drawn to the wrong
  // buffer would show there.
  std::memset(rig.s.gfx.screen, 9, 64000);
  LineBack(rig.s, c.x1, c.y1, c.x2, c.y2);
  EXPECT_EQ(0, std::memcmp(rig.s.gfx.back, shot.data(), 64000));
  EXPECT_EQ(rig.s.gfx.screen[0], 9);
  EXPECT_EQ(rig.s.gfx.screen[63999], 9);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lines,
                         ::testing::Values(LineCase{0, 0, 319, 199}, LineCase{319, 199, 0, 0}, LineCase{0, 199, 319, 0},
                                           LineCase{10, 10, 13, 100}, LineCase{13, 100, 10, 10}, LineCase{5, 7, 6, 8},
                                           LineCase{100, 50, 20, 53}, LineCase{0, 0, 199, 199}, LineCase{40, 40, 40, 40},
                                           LineCase{7, 3, 300, 4}, LineCase{0, 5, 319, 5}, LineCase{12, 0, 12, 199}),
                         [](const ::testing::TestParamInfo<LineCase>& i) {
                           const LineCase& c = i.param;
                           return "From" + ParamNumber(c.x1) + "_" + ParamNumber(c.y1) + "_To" + ParamNumber(c.x2) + "_" + ParamNumber(c.y2);
                         });

// Horizontal and vertical lines come out as HLine and VLine draw them, whatever
// the order of the ends.
TEST_F(Transitions, StraightLinesMatchHLineAndVLine) {
  struct Pair {
    int16_t x1, y1, x2, y2;
  };
  const Pair pairs[] = {{0, 0, 319, 0}, {319, 199, 0, 199}, {100, 50, 37, 50}, {5, 5, 5, 5},
                        {0, 0, 0, 199}, {319, 150, 319, 3}, {200, 10, 200, 11}};
  rig.s.gfx.draw_colour = 140;
  for (const Pair& p : pairs) {
    std::memset(rig.s.gfx.screen, 1, 64000);
    Line(rig.s, p.x1, p.y1, p.x2, p.y2);
    const Screen line = Now();
    std::memset(rig.s.gfx.screen, 1, 64000);
    // A single point such as (5,5) counts as horizontal. For the rest one coordinate is constant,
    // which decides the primitive to compare with.
    if (p.y1 == p.y2) HLine(rig.s, p.x1, p.y1, p.x2);
    else VLine(rig.s, p.x1, p.y1, p.y2);
    const Screen straight = Now();
    EXPECT_EQ(line, straight) << p.x1 << "," << p.y1 << " " << p.x2 << "," << p.y2;
    // Both ends included, from the smaller to the larger.
    int drawn = 0;
    for (uint8_t v : straight) drawn += v == 140;
    // One of the two differences is zero, so the sum is the length: (100,50) to (37,50) gives 63 +
    // 0 + 1 = 64 pixels.
    EXPECT_EQ(drawn, std::abs(p.x2 - p.x1) + std::abs(p.y2 - p.y1) + 1);
    EXPECT_EQ(straight[p.y1 * 320 + p.x1], 140);
    EXPECT_EQ(straight[p.y2 * 320 + p.x2], 140);
  }
}

// Both lines are given with the larger end first. Column 4 lies left of the horizontal line and
// row 7 above the vertical one, so neither shows up in the scan of the other.
TEST_F(Transitions, BackLinesDrawOnlyTheBackBuffer) {
  std::memset(rig.s.gfx.back, 0, 64000);
  rig.s.gfx.draw_colour = 33;
  HLineBack(rig.s, 300, 7, 10);
  VLineBack(rig.s, 4, 190, 20);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(rig.s.gfx.back[7 * 320 + x], (x >= 10 && x <= 300) ? 33 : 0) << x;
  for (int y = 0; y < 200; ++y) EXPECT_EQ(rig.s.gfx.back[y * 320 + 4], (y >= 20 && y <= 190) ? 33 : 0) << y;
  EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, before, 64000));
}

// On the machine of the profile, steps whose work outlasts a frame miss the
// next retrace and take two; none takes less than one.
class TransitionsOnTheProfile : public Transitions {
 protected:
  TransitionsOnTheProfile() : Transitions(&kPc486Vga) {}
};

TEST_F(TransitionsOnTheProfile, EveryStepTakesAtLeastOneFrame) {
  struct Run {
    TransitionFn run;
    uint8_t direction;
    int steps;
  };
  const Run runs[] = {{&MirrorBandWipe, 1, 200}, {&MirrorBandWipe, 0, 200}, {&SmearWipe, 2, 320},
                      {&SmearWipe, 3, 320},      {&StripeWipe, 2, 320},     {&StripeWipe, 3, 320},
                      {&SlideIn, 2, 160},        {&SlideIn, 3, 160}};
  for (const Run& r : runs) {
    // The previous transition may have ended anywhere in a frame. Waiting for a retrace and taking
    // a new `start` keeps its frames out of this count.
    WaitRetrace(rig.s, 1);
    start = rig.pc->now;
    r.run(rig.s, r.direction, 1);
    const int frames = RetracesSinceStart();
    EXPECT_GE(frames, r.steps);
    // The wipes' heaviest steps move 64000 bytes, 11.5 ms of a 14.3 ms frame.
    if (r.run != &SlideIn) {
      // The wipes fit their work into a frame, so their count is exact. A slide may move up to
      // 128000 bytes in a step, about 23 ms at the same rate, which is longer than a frame; for it
      // only the lower bound holds.
      EXPECT_EQ(frames, r.steps);
    }
    EXPECT_EQ(0, std::memcmp(rig.s.gfx.screen, rig.s.gfx.back, 64000));
  }
}

}  // namespace
