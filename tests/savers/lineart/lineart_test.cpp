// lineart: the first steps of a run, the step's rules on a crafted state,
// the adapters and the error path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/session.h"
#include "support/session_support.h"
#include "platform/graph.h"
#include "savers/lineart/lineart.h"
#include "support/param_name.h"

namespace {

namespace fs = std::filesystem;

HostOptions Options(std::vector<std::string> args) { return OptionsFor("lineart", std::move(args)); }

LineArt& Globals(Pc& pc) { return GlobalsOf<LineArt>(pc); }

// The planes are held as one byte per pixel, row after row, so y times the stride plus x finds a
// pixel; the cast keeps the product in size_t.
uint8_t Screen(Pc& pc, int x, int y) { return pc.vga.planar[static_cast<size_t>(y) * kPlanarStride + x]; }
// A pixel of the figure, in window coordinates.
uint8_t Window(Pc& pc, int x, int y) { return Screen(pc, x + 1, y + 1); }

// An empty folder as drive C: (no driver files).
struct EmptyDrive {
  EmptyDrive() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder, which the destructor removes with its contents.
    dir = fs::temp_directory_path() / ("lineart_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~EmptyDrive() { fs::remove_all(dir); }
  std::string Arg() const { return "C=" + dir.string(); }
  fs::path dir;
};

// Values are copied at each poll because the library's globals go on changing as the run
// continues.
struct Snapshot {
  int16_t x1, y1, x2, y2, dx1, dy1, dx2, dy2, c1, c2, c3, c4, colour_countdown, velocity_countdown;
};

TEST(LineArt, FirstStepsFollowTheGenerator) {
  Session session(kLineArtModule, Options({"--input", "3:key=Escape"}));
  std::vector<Snapshot> steps;
  std::vector<uint8_t> first_screen;
  // The first poll comes after the first step, so steps[0] is the state after step 1 and steps[i]
  // the state after step i + 1.
  session.on_poll = [&](Pc& pc, uint32_t n) {
    const LineArt& g = Globals(pc);
    steps.push_back(Snapshot{g.x1, g.y1, g.x2, g.y2, g.dx1, g.dy1, g.dx2, g.dy2, g.c1, g.c2, g.c3, g.c4,
                             g.colour_countdown, g.velocity_countdown});
    // Later steps draw over the planes, so the picture of step 1 has to be copied here.
    if (n == 1) first_screen.assign(pc.vga.planar.begin(), pc.vga.planar.end());
  };
  EXPECT_EQ(session.Run(), 0);
  // The checks below index up to steps[6], so a shorter run must stop here instead of reading past
  // the end.
  ASSERT_GE(steps.size(), 8u);
  const Snapshot& s = steps[0];
  EXPECT_EQ((std::vector<int>{s.c1, s.c2, s.c3, s.c4}), (std::vector<int>{1, 9, 220, 52}));
  EXPECT_EQ(s.colour_countdown, 5) << "6 steps, one gone";
  EXPECT_EQ((std::vector<int>{s.dx1, s.dx2, s.dy1, s.dy2}), (std::vector<int>{2, -3, -6, -3}));
  EXPECT_EQ(s.velocity_countdown, 3) << "4 steps, one gone";
  // Taking the velocities off again leads both ends back to one point: 161 - 2 and 156 + 3 give
  // 159, 93 + 6 and 96 + 3 give 99. Each end has made exactly one move from the centre.
  EXPECT_EQ((std::vector<int>{s.x1, s.y1, s.x2, s.y2}), (std::vector<int>{161, 93, 156, 96}));
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ((std::vector<int>{steps[i].c1, steps[i].c2, steps[i].c3, steps[i].c4}),
              (std::vector<int>{1, 9, 220, 52}))
        << "step " << i + 1;
  }
  EXPECT_NE((std::vector<int>{steps[6].c1, steps[6].c2, steps[6].c3, steps[6].c4}),
            (std::vector<int>{1, 9, 220, 52}))
      << "new colours in step 7";
  // The countdown read 3 after step 1, so the same velocities must last through steps 2, 3 and 4.
  // Step 5 may choose new ones and is left unchecked.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ((std::vector<int>{steps[i].dx1, steps[i].dx2, steps[i].dy1, steps[i].dy2}),
              (std::vector<int>{2, -3, -6, -3}))
        << "step " << i + 1;
  }

  // The line and its mirror images, shown as 1, 9, 12 and 4.
  Pc& pc = session.pc();   // its planes as they were at the first poll
  // The run has ended and the machine's planes have moved on, while Window reads from the machine.
  // Putting the saved picture back lets the same helper check it.
  std::copy(first_screen.begin(), first_screen.end(), pc.vga.planar.begin());
  // Order of the copies: as given, x mirrored, y mirrored, both mirrored. Mirroring is 317 - x and
  // 197 - y, so (161, 93) becomes (156, 93), (161, 104) and (156, 104).
  const int ends[4][4] = {{161, 93, 156, 96}, {156, 93, 161, 96}, {161, 104, 156, 101}, {156, 104, 161, 101}};
  // The low four bits of a colour are what shows: 220 is 13 * 16 + 12 and gives 12, 52 is 3 * 16 +
  // 4 and gives 4.
  const uint8_t shown[4] = {1, 9, 12, 4};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Window(pc, ends[k][0], ends[k][1]), shown[k]) << k;
    EXPECT_EQ(Window(pc, ends[k][2], ends[k][3]), shown[k]) << k;
  }
  int lit = 0;
  for (uint8_t p : first_screen) lit += p != 0;
  // A line from x 156 to 161 falls by only 3 rows, so it has one pixel in each of 6 columns.
  // Crossings may share pixels, and up to four are allowed for.
  EXPECT_GE(lit, 4 * 6 - 4) << "four lines of six pixels, crossing";
  EXPECT_LE(lit, 4 * 6);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (first_screen[static_cast<size_t>(y) * 640 + x] != 0) {
        // These are screen coordinates, one more than the window's: columns 156..161 become
        // 157..162, rows 93..96 become 94..97, and the mirrored rows 101..104 become 102..105.
        EXPECT_TRUE(x >= 157 && x <= 162 && ((y >= 94 && y <= 97) || (y >= 102 && y <= 105))) << x << "," << y;
      }
}

// A started library with lineart's window, and a state to step.
struct Figure {
  Figure() : pc(MachineConfig{}) {
    // The state points at this object's own machine, so a Figure has to stay where it was built.
    g.s.pc = &pc;
    RegisterLinkedDriver(pc, kPlanarDriverImage);
    int16_t driver = kGraphVga, mode = kGraphVgaHi;
    const uint8_t here[1] = {0};
    InitGraph(pc, driver, mode, here);
    // The window starts at (1, 1), hence the + 1 in Window. Its last column is screen column 317,
    // so window x 317 falls on column 318, just outside, and is clipped; rows behave alike at 198.
    SetClipWindow(pc, 1, 1, kLimitX, kLimitY, true);
    for (LineEnds& e : g.history) e = LineEnds{kCentreX, kCentreY, kCentreX, kCentreY};
    // The index counts from 1: index 1 means history[0], and index 100 means history[99].
    g.history_index = 1;
    // Countdowns this long keep a single step from drawing new colours or velocities. The values a
    // test sets stay in force, and the generator's next number goes to the midpoint choice that
    // SeedForMidpoint prepares.
    g.colour_countdown = 10;
    g.velocity_countdown = 10;
    g.v = 16;
  }
  int Count(uint8_t colour) {
    int n = 0;
    for (uint8_t p : pc.vga.planar) n += p == colour;
    return n;
  }
  Pc pc;
  LineArt g{};
};

TEST(LineArt, WindowClipsColumn318AndRow198) {
  Figure f;
  // Both ends lie on the limit, so this copy is clipped away completely, while its mirror image at
  // 317 - 317 = 0 is inside and takes the second colour.
  DrawFourFold(f.pc, LineEnds{kLimitX, 20, kLimitX, 30}, 15, 14, 13, 12);
  for (int y = 21; y <= 31; ++y) EXPECT_EQ(Screen(f.pc, 318, y), 0) << y;
  for (int y = 21; y <= 31; ++y) EXPECT_EQ(Screen(f.pc, 1, y), 14) << "its mirror image at 0";
  f.pc.vga.planar.fill(0);
  DrawFourFold(f.pc, LineEnds{40, kLimitY, 50, kLimitY}, 15, 14, 13, 12);
  for (int x = 41; x <= 51; ++x) EXPECT_EQ(Screen(f.pc, x, 198), 0) << x;
  for (int x = 41; x <= 51; ++x) EXPECT_EQ(Screen(f.pc, x, 1), 13) << "its mirror image at 0";
  // What remains lit is row 1 alone: 11 pixels in colour 13 and 11 in colour 12 for the copy
  // mirrored both ways.
  EXPECT_EQ(f.Count(0), static_cast<int>(f.pc.vga.planar.size()) - 22);
}

TEST(LineArt, ColoursOfSixteenAndItsMultiplesDrawBlack) {
  for (int16_t colour : {16, 32, 48, 240}) {
    Figure f;
    DrawFourFold(f.pc, LineEnds{10, 10, 100, 60}, 15, 15, 15, 15);
    const int lit = 640 * 480 - f.Count(0);
    ASSERT_GT(lit, 300);
    DrawFourFold(f.pc, LineEnds{10, 10, 100, 60}, colour, 15, 15, 15);
    // The line runs from x 10 to 100 and is wider than it is high, so it has 91 pixels, one per
    // column. The four copies do not touch, so blacking out one removes exactly 91.
    EXPECT_EQ(640 * 480 - f.Count(0), lit - 91) << colour << ": that copy is cut out";
    EXPECT_EQ(Window(f.pc, 10, 10), 0);
    EXPECT_EQ(Window(f.pc, 317 - 10, 10), 15);
  }
  Figure f;
  // Colours above 15 wrap by 16: 17 and 33 both show as 1, 220 as 12 and 255 as 15.
  DrawFourFold(f.pc, LineEnds{10, 10, 100, 60}, 17, 33, 220, 255);
  EXPECT_EQ(Window(f.pc, 10, 10), 1);
  EXPECT_EQ(Window(f.pc, 307, 10), 1);
  EXPECT_EQ(Window(f.pc, 10, 187), 12);
  EXPECT_EQ(Window(f.pc, 307, 187), 15);
}

TEST(LineArt, Bounces) {
  struct Case {
    int16_t p, v, limit, p_after, v_after;
  };
  // A move is accepted if it lands in 1..limit; otherwise the position stays and the velocity
  // changes sign. So 316 + 1 = 317 is taken, 315 + 3 = 318 is refused, and 2 - 2 = 0 is refused
  // because 0 is already outside.
  const Case cases[] = {{315, 3, 317, 315, -3}, {2, -2, 317, 2, 2},   {5, 0, 317, 5, 0},  {316, 1, 317, 317, 1},
                        {317, 1, 317, 317, -1}, {1, -1, 197, 1, 1},   {2, -1, 197, 1, -1}, {190, 7, 197, 197, 7},
                        {191, 7, 197, 191, -7}, {100, -8, 197, 92, -8}};
  for (const Case& c : cases) {
    int16_t p = c.p, v = c.v;
    Bounce(p, v, c.limit);
    EXPECT_EQ(p, c.p_after) << c.p << " by " << c.v;
    EXPECT_EQ(v, c.v_after) << c.p << " by " << c.v;
  }
}

// A generator state whose next Random(5) is (or is not) 3.
uint32_t SeedForMidpoint(bool wanted) {
  for (uint32_t s = 0;; ++s) {
    // One step of the generator, wrapping at 32 bits. Random(5) is then the high word of the new
    // state times 5. Seed 0 gives 1 and so the number 0, which serves for false; seed 20 gives
    // 2695516261 and is the first to yield 3.
    const uint32_t next = s * 134775813u + 1u;
    if ((((static_cast<uint64_t>(next) * 5) >> 32) == 3) == wanted) return s;
  }
}

TEST(LineArt, MidpointStepMovesTwoCoordinates) {
  for (bool midpoint : {true, false}) {
    Figure f;
    f.g.v = 0;   // no motion of their own
    f.g.dx1 = f.g.dx2 = f.g.dy1 = f.g.dy2 = 0;
    f.g.x1 = 10;
    f.g.y1 = 50;
    f.g.x2 = 30;
    f.g.y2 = 90;
    f.g.c1 = f.g.c2 = f.g.c3 = f.g.c4 = 7;
    RandSeed(f.pc) = SeedForMidpoint(midpoint);
    LineStep(f.g);
    // The midpoint of (10, 50) and (30, 90) is (20, 70). The first end takes its x and the second
    // its y, while y1 and x2 stay.
    const LineEnds want = midpoint ? LineEnds{20, 50, 30, 70} : LineEnds{10, 50, 30, 90};
    EXPECT_EQ((std::vector<int>{f.g.x1, f.g.y1, f.g.x2, f.g.y2}), (std::vector<int>{want.x1, want.y1, want.x2, want.y2}));
    // The step stores the line after moving it, in the slot the index named beforehand, and then
    // advances the index to 2.
    const LineEnds& stored = f.g.history[0];
    EXPECT_EQ((std::vector<int>{stored.x1, stored.y1, stored.x2, stored.y2}),
              (std::vector<int>{want.x1, want.y1, want.x2, want.y2}));
    EXPECT_EQ(Window(f.pc, want.x1, want.y1), 7);
    EXPECT_EQ(Window(f.pc, want.x2, want.y2), 7);
    EXPECT_EQ(f.g.history_index, 2);
  }
}

TEST(LineArt, TheOldestLineIsErasedInBlack) {
  Figure f;
  // Slot 100 is the last, so this one step shows both the erasing of the line held there and the
  // wrap of the index to 1.
  f.g.history_index = 100;
  f.g.history[99] = LineEnds{20, 20, 120, 20};
  DrawFourFold(f.pc, f.g.history[99], 5, 6, 7, 8);
  DrawFourFold(f.pc, LineEnds{60, 5, 60, 40}, 9, 9, 9, 9);   // a newer line across it
  // The new line is a single point far from the old one and its mirror images, so it cannot cover
  // the pixels checked below.
  f.g.x1 = f.g.x2 = 250;
  f.g.y1 = f.g.y2 = 150;
  f.g.c1 = f.g.c2 = f.g.c3 = f.g.c4 = 3;
  RandSeed(f.pc) = SeedForMidpoint(false);
  LineStep(f.g);
  for (int x = 20; x <= 120; ++x) {
    EXPECT_EQ(Window(f.pc, x, 20), 0) << x;
    EXPECT_EQ(Window(f.pc, 317 - x, 20), 0) << x;
    EXPECT_EQ(Window(f.pc, x, 177), 0) << x;
  }
  // Erasing draws black over whatever is there, so the pixel shared at (60, 20) goes dark too,
  // while its neighbours on the crossing line survive.
  EXPECT_EQ(Window(f.pc, 60, 19), 9) << "the crossing line keeps the rest";
  EXPECT_EQ(Window(f.pc, 60, 21), 9);
  EXPECT_EQ(f.g.history_index, 1) << "back to 1 after 100";
  EXPECT_EQ(Window(f.pc, 250, 150), 3);
}

TEST(LineArt, EarlyStepsEraseBlackPointsAtTheCentre) {
  Figure f;
  SetDrawColor(f.pc, 11);
  // The history starts filled with centre points, so the first steps erase those. Lighting the
  // centre and its opposite mirror point beforehand makes the black visible to the test.
  DrawLine(f.pc, kCentreX, kCentreY, kCentreX, kCentreY);
  DrawLine(f.pc, kLimitX - kCentreX, kLimitY - kCentreY, kLimitX - kCentreX, kLimitY - kCentreY);
  f.g.x1 = f.g.x2 = 20;
  f.g.y1 = f.g.y2 = 20;
  f.g.c1 = f.g.c2 = f.g.c3 = f.g.c4 = 3;
  RandSeed(f.pc) = SeedForMidpoint(false);
  LineStep(f.g);
  EXPECT_EQ(f.Count(11), 0);
  EXPECT_EQ(Window(f.pc, kCentreX, kCentreY), 0);
}

TEST(LineArt, StepsPauseTenMilliseconds) {
  Session session(kLineArtModule, Options({"--input", "2:key=Escape"}));
  std::vector<uint64_t> at;
  session.on_poll = [&](Pc& pc, uint32_t) { at.push_back(pc.now); };
  EXPECT_EQ(session.Run(), 0);
  ASSERT_GT(at.size(), 20u);
  // Machine time counts timer clocks, kPitHz to the second, so a hundredth of that is ten
  // milliseconds.
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], kPitHz / 100) << i;
  const double per_step = static_cast<double>(at.back() - at.front()) / kPitHz / (at.size() - 1);
  EXPECT_LT(per_step, 0.02) << "eight lines take less than the pause";
  const RunReport& r = session.report();
  EXPECT_EQ(r.video_mode, 3) << "the library's closing";
  EXPECT_TRUE(r.timer_vector_restored);
  EXPECT_TRUE(r.mouse_callback_removed);
  EXPECT_EQ(r.keys_in_buffer, 0);
  EXPECT_EQ(r.description, "Line Arts (VGA)");
  EXPECT_TRUE(r.text_lines.empty());
}

struct AdapterCase {
  std::string adapter;
  std::vector<std::string> args;
  uint8_t bios_mode;
  int16_t v;
};

class Adapters : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(Adapters, ModeAndVelocityRange) {
  const AdapterCase& c = GetParam();
  std::vector<std::string> args = {"--adapter", c.adapter, "--input", "1.5:key=Escape"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Session session(kLineArtModule, Options(args));
  uint8_t mode = 0;
  // No case expects -1 or mode 0, so a run that never reaches a poll fails the comparisons.
  int16_t v = -1;
  int16_t most = 0;
  session.on_poll = [&](Pc& pc, uint32_t n) {
    const LineArt& g = Globals(pc);
    if (n == 1) {
      mode = pc.VideoMode();
      v = g.v;
    }
    for (int16_t d : {g.dx1, g.dx2, g.dy1, g.dy2}) most = std::max<int16_t>(most, static_cast<int16_t>(std::abs(d)));
  };
  EXPECT_EQ(session.Run(), 0);
  EXPECT_EQ(mode, c.bios_mode);
  EXPECT_EQ(v, c.v);
  // Velocities reach at most half of v to either side: 8 for v = 16.
  EXPECT_LE(most, c.v / 2);
  EXPECT_EQ(session.report().video_mode, 3);
}

// The EGA rows pin down the switch: the first argument must begin with a slash followed by h in
// either case. A lone slash, a dash, a bare H, or /H in second place leaves mode 0x0E. VGA gives
// 0x12 with or without it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Adapters,
    ::testing::Values(AdapterCase{"vga", {}, 0x12, 16}, AdapterCase{"vga", {"/H"}, 0x12, 16},
                      AdapterCase{"ega", {"/H"}, 0x10, 16}, AdapterCase{"ega", {"/h"}, 0x10, 16},
                      AdapterCase{"ega", {"/hires"}, 0x10, 16}, AdapterCase{"ega", {}, 0x0E, 16},
                      AdapterCase{"ega", {"H"}, 0x0E, 16}, AdapterCase{"ega", {"/"}, 0x0E, 16},
                      AdapterCase{"ega", {"-H"}, 0x0E, 16}, AdapterCase{"ega", {"/X", "/H"}, 0x0E, 16},
                      AdapterCase{"ega64", {"/H"}, 0x10, 16}, AdapterCase{"egamono", {}, 0x0F, 16}),
    // The switches' punctuation spelt out: "/H", "-H" and "H" are different cases.
    [](const ::testing::TestParamInfo<AdapterCase>& i) {
      std::string name = i.param.adapter;
      for (const std::string& a : i.param.args) {
        name += "_";
        // Test names may not hold punctuation and must be unique, so "/X", "/H" on ega turns into
        // ega_SlashX_SlashH.
        for (const char c : a) name += c == '/' ? std::string("Slash") : c == '-' ? std::string("Dash") : std::string(1, c);
      }
      return ParamName(name);
    });

struct FailCase {
  std::string adapter;
  std::string line;
};

class GraphicsErrors : public ::testing::TestWithParam<FailCase> {};

TEST_P(GraphicsErrors, MessageThenKeyThenExitCodeOne) {
  // Declared before the session so that the folder outlives it.
  EmptyDrive drive;
  Session session(kLineArtModule,
                  Options({"--adapter", GetParam().adapter, "--drive", drive.Arg(), "--input", "4:key=Space"}));
  EXPECT_EQ(session.Run(), 1);
  const RunReport& r = session.report();
  ASSERT_EQ(r.text_lines.size(), 1u);
  EXPECT_EQ(r.text_lines[0], GetParam().line);
  // The key arrives at second 4, so an end between 4 and 4.5 shows that the program waited for it
  // and then left promptly.
  EXPECT_GE(r.virtual_seconds, 4.0) << "waits for the key";
  EXPECT_LT(r.virtual_seconds, 4.5);
  EXPECT_EQ(r.keys_in_buffer, 0) << "the key is read";
  EXPECT_EQ(r.input_polls, 0u);
  EXPECT_EQ(r.video_mode, 3);
  EXPECT_TRUE(r.timer_vector_restored);
  EXPECT_TRUE(r.mouse_callback_removed);
  // Black on black: the opening fade's colours stay.
  bool dark = true;
  for (uint8_t c : session.pc().vga.dac) dark = dark && c == 0;
  EXPECT_TRUE(dark);
  // On the text screen, wherever the cursor was.
  const uint8_t* text = session.pc().Linear(kVideoText);
  std::string chars;
  // A text cell is two bytes, character then attribute, so the even bytes alone spell out the
  // screen.
  for (int i = 0; i < 80 * 25; ++i) chars.push_back(static_cast<char>(text[i * 2]));
  EXPECT_NE(chars.find(GetParam().line), std::string::npos);
}

// Three adapters ask for the same CGA driver file. With no adapter the error comes from detection,
// so its message names no file.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GraphicsErrors,
    ::testing::Values(FailCase{"cga", "Graphics error: Device driver file not found (CGA.GDV)"},
                      FailCase{"mcga", "Graphics error: Device driver file not found (CGA.GDV)"},
                      FailCase{"pc3270", "Graphics error: Device driver file not found (CGA.GDV)"},
                      FailCase{"hercules", "Graphics error: Device driver file not found (HERC.GDV)"},
                      FailCase{"att400", "Graphics error: Device driver file not found (ATT.GDV)"},
                      FailCase{"none", "Graphics error: Graphics hardware not detected"}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return ParamName(i.param.adapter); });

}  // namespace
