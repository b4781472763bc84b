// logosoft2 end to end: the logo, the cycle of eight transitions paced by the
// retrace, input only between transitions, the key flush and the exit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "art/logo.h"
#include "formats/pcx/pcx.h"
#include "host/display.h"
#include "host/session.h"
#include "platform/vga.h"
#include "savers/logosoft2/logosoft2.h"
#include "support/rig.h"
#include "support/session_support.h"
#include "support/param_name.h"

namespace {

HostOptions Options(std::vector<std::string> args) { return OptionsFor("logosoft2", std::move(args)); }

// Retrace waits per step of the cycle.
constexpr int kCycleSteps[8] = {200, 200, 320, 320, 320, 320, 160, 160};

struct Poll {
  uint64_t at;
  std::vector<uint8_t> raw;   // pixels and DAC right before the poll
};

struct Outcome {
  int code = 0;
  RunReport report;
  std::vector<Poll> polls;
};

Outcome RunWith(std::vector<std::string> args, bool keep_pictures = false) {
  args.insert(args.begin(), {"--time", "12:00:00.00"});
  Session session(kLogosoft2Module, Options(args));
  Outcome run;
  session.on_poll = [&](Pc& pc, uint32_t) {
    run.polls.push_back(Poll{pc.now, keep_pictures ? RawDisplay(pc) : std::vector<uint8_t>{}});
  };
  run.code = session.Run();
  run.report = session.report();
  return run;
}

double Seconds(uint64_t clocks) { return static_cast<double>(clocks) / kPitHz; }
std::string At(double seconds) { return std::to_string(seconds); }

int RetracesBetween(uint64_t from, uint64_t to) {
  int n = 0;
  for (uint64_t t = VgaNextRetraceStart(from); t <= to; t = VgaNextRetraceStart(t)) ++n;
  return n;
}

// The logo as the decoder gives it, on a machine of its own.
std::vector<uint8_t> DecodedLogo() {
  Rig rig;
  rig.StartAll();
  uint8_t palette[768];
  EXPECT_EQ(LoadPcxMemoryBack(rig.s, kLogoPcx, kLogoPcxSize, palette), 0);
  return std::vector<uint8_t>(rig.s.gfx.back, rig.s.gfx.back + 64000);
}

// One whole cycle and the first step of the next, a key long after.
class Cycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run = new Outcome(RunWith({"--input", "45:key=Escape"}, true)); }
  static void TearDownTestSuite() { delete run; }
  static Outcome* run;
};
Outcome* Cycle::run = nullptr;

TEST_F(Cycle, BlackWithTheLogoColoursBeforeTheFirstTransition) {
  ASSERT_GE(run->polls.size(), 10u);
  const std::vector<uint8_t>& first = run->polls[0].raw;
  ASSERT_EQ(first.size(), 64000u + 768);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(first[i], 0) << i;
  EXPECT_EQ(0, std::memcmp(first.data() + 64000, kLogoPalette, 768));
}

TEST_F(Cycle, EveryTransitionEndsOnTheLogo) {
  const std::vector<uint8_t> logo = DecodedLogo();
  int coloured = 0;
  for (int i = 0; i < 64000; ++i) coloured += logo[i] != 0;
  EXPECT_GT(coloured, 10000) << "the logo is a picture, not a blank";
  for (size_t k = 1; k < run->polls.size(); ++k) {
    const std::vector<uint8_t>& raw = run->polls[k].raw;
    EXPECT_EQ(0, std::memcmp(raw.data(), logo.data(), 64000)) << "after step " << (k - 1) % 8 + 1;
    EXPECT_EQ(0, std::memcmp(raw.data() + 64000, kLogoPalette, 768));
  }
}

TEST_F(Cycle, EachTransitionLastsItsStepsInDisplayFrames) {
  int total = 0;
  for (int k = 0; k < 8; ++k) {
    const int frames = RetracesBetween(run->polls[k].at, run->polls[k + 1].at);
    total += frames;
    std::printf("step %d from %.3f s: %d frames\n", k + 1, Seconds(run->polls[k].at), frames);
    // The full-screen copy before a transition may pass one retrace by.
    EXPECT_GE(frames, kCycleSteps[k]) << "step " << k + 1;
    if (k < 6) {
      EXPECT_LE(frames, kCycleSteps[k] + 1) << "step " << k + 1;
    }
    // The slides' box scrolls move up to 128000 bytes over the bus a step, more
    // than one frame on this machine: their later steps take two frames.
    if (k >= 6) {
      EXPECT_LE(frames, 2 * kCycleSteps[k]) << "step " << k + 1;
    }
  }
  const double seconds = Seconds(run->polls[8].at - run->polls[0].at);
  EXPECT_GE(seconds, 2000.0 * kLinesPerFrame / kHorizontalHz);
  EXPECT_EQ(RetracesBetween(run->polls[0].at, run->polls[8].at), total);
  RecordProperty("cycle_frames", total);
  RecordProperty("cycle_seconds", std::to_string(seconds));
  std::printf("one cycle: %d frames, %.3f s\n", total, seconds);
}

TEST_F(Cycle, TheCycleStartsAgain) {
  // Polls before steps 1..8, then before step 1 of the second cycle, and on.
  EXPECT_GE(run->polls.size(), 10u);
  EXPECT_EQ(run->report.exit_code, 0);
  EXPECT_EQ(run->report.video_mode, 3);
  EXPECT_EQ(run->report.keys_in_buffer, 0);
}

// Keys pressed while step 3 runs: the saver ends after step 3, the first key
// taken by the poll before step 4, one more by the key flush.
struct KeyCase {
  int keys;
  int left_in_buffer;
};

class KeyDuringStepThree : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDuringStepThree, EndsAfterItWithTheKeyFlushed) {
  const Outcome cycle = RunWith({"--input", "45:key=Escape"});
  ASSERT_GE(cycle.polls.size(), 4u);
  const double step3 = Seconds(cycle.polls[2].at), step4 = Seconds(cycle.polls[3].at);
  ASSERT_GT(step4 - step3, 4.5);
  std::vector<std::string> args;
  const char* names[] = {"A", "B", "C", "D"};
  for (int i = 0; i < GetParam().keys; ++i) {
    args.push_back("--input");
    args.push_back(At(step3 + 1.0 + 0.5 * i) + ":key=" + names[i]);
  }
  const Outcome run = RunWith(args);
  EXPECT_EQ(run.code, 0);
  ASSERT_EQ(run.polls.size(), 4u) << "no poll inside a transition, none after the key";
  EXPECT_EQ(run.polls[3].at, cycle.polls[3].at) << "step 3 ran to its end";
  EXPECT_EQ(run.report.input_polls, 4u);
  EXPECT_EQ(run.report.keys_in_buffer, GetParam().left_in_buffer);
  EXPECT_EQ(run.report.video_mode, 3);
  EXPECT_TRUE(run.report.timer_vector_restored);
  EXPECT_TRUE(run.report.mouse_callback_removed);
  // Only the closing fade and the mode change after the last poll: step 4 would take 4.6 s.
  EXPECT_LT(run.report.virtual_seconds - Seconds(run.polls[3].at), 1.3);
  EXPECT_GT(run.report.virtual_seconds - Seconds(run.polls[3].at), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDuringStepThree, ::testing::Values(KeyCase{1, 0}, KeyCase{2, 0}, KeyCase{3, 1}),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return "Keys" + std::to_string(i.param.keys); });

struct EndCase {
  std::vector<std::string> args;
  int exit_code;
  unsigned polls;
  int video_mode;
};

class Ends : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ends, GivesEverythingBack) {
  const Outcome run = RunWith(GetParam().args);
  EXPECT_EQ(run.code, GetParam().exit_code);
  EXPECT_EQ(run.report.input_polls, GetParam().polls);
  EXPECT_TRUE(run.report.timer_vector_restored);
  EXPECT_TRUE(run.report.keyboard_vector_restored);
  EXPECT_TRUE(run.report.mouse_callback_removed);
  EXPECT_EQ(run.report.pit_divisor, 65536u);
  EXPECT_EQ(run.report.description, "VK Software 2 (VGA)");
  if (GetParam().exit_code == 0) {
    EXPECT_EQ(run.report.video_mode, GetParam().video_mode);
    EXPECT_EQ(run.report.keys_in_buffer, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Ends,
    ::testing::Values(EndCase{{"--input", "0:key=A"}, 0, 1, 3},                  // waiting already: nothing drawn
                      EndCase{{"--input", "0:key=A,0:key=B"}, 0, 1, 3},          // the second one flushed
                      EndCase{{"--input", "2:mouse=move:16:0"}, 0, 2, 3},        // after step 1
                      EndCase{{"--no-mouse", "--input", "2:key=Escape"}, 0, 2, 3},
                      EndCase{{"--input", "5.5:mouse=down:left"}, 0, 3, 3},      // during step 2
                      EndCase{{"--heap", "40", "--input", "2:key=Escape"}, 203, 0, 0}),
    [](const ::testing::TestParamInfo<EndCase>& i) {
      std::string args;
      for (const std::string& a : i.param.args) args += a + " ";
      return ParamName(args);
    });

TEST(Logosoft2, WithoutVgaTheMessageAndNothingElse) {
  const Outcome run = RunWith({"--adapter", "ega", "--input", "2:key=Escape"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.report.input_polls, 0u);
  ASSERT_EQ(run.report.text_lines.size(), 1u);
  EXPECT_EQ(run.report.text_lines[0], "This program requires a VGA/MCGA card.");
  EXPECT_EQ(run.report.video_mode, 3);
  EXPECT_LT(run.report.virtual_seconds, 0.5) << "no fade";
}

}  // namespace
