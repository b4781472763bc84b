// blood end to end: life cycle, the column fill, the palette cycle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/display.h"
#include "host/session.h"
#include "support/session_support.h"
#include "savers/blood/blood.h"
#include "support/param_name.h"

namespace {

HostOptions Options(std::vector<std::string> args) { return OptionsFor("blood", std::move(args)); }

// One way to end the saver: its arguments, the exit code it must give, and an upper limit on input
// polls. The limit shows that the event ended the run promptly; 0 means the run must stop before
// its first poll.
struct EndCase {
  std::vector<std::string> args;
  int exit_code;
  int max_polls;
};

class BloodEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(BloodEnds, GivesEverythingBack) {
  Session session(kBloodModule, Options(GetParam().args));
  EXPECT_EQ(session.Run(), GetParam().exit_code);
  const RunReport& r = session.report();
  EXPECT_TRUE(r.timer_vector_restored);
  EXPECT_TRUE(r.keyboard_vector_restored);
  EXPECT_TRUE(r.mouse_callback_removed);
  EXPECT_EQ(r.pit_divisor, 65536u);
  EXPECT_EQ(r.description, "Blood (VGA)");
  EXPECT_LE(static_cast<int>(r.input_polls), GetParam().max_polls);
  // The run that exits with 203 must still hand back the vectors and the timer rate checked above,
  // but its video mode and key buffer are left unchecked.
  if (GetParam().exit_code == 0) {
    EXPECT_EQ(r.video_mode, 2);
    EXPECT_EQ(r.keys_in_buffer, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BloodEnds,
    ::testing::Values(EndCase{{"--input", "2:key=Escape"}, 0, 80}, EndCase{{"--no-mouse", "--input", "2:key=Escape"}, 0, 80},
                      EndCase{{"--input", "0:key=A"}, 0, 1},   // a key waiting: one palette update, one poll
                      EndCase{{"--input", "1.5:mouse=move:16:0"}, 0, 40},
                      EndCase{{"--input", "1.5:mouse=down:left"}, 0, 40},
                      EndCase{{"--heap", "40", "--input", "2:key=Escape"}, 203, 0}),
    [](const ::testing::TestParamInfo<EndCase>& i) {
      // gtest wants unique names without spaces or punctuation, so the joined arguments go through
      // ParamName.
      std::string args;
      for (const std::string& a : i.param.args) args += a + " ";
      return ParamName(args);
    });

TEST(Blood, ClosingFadeReachesBlackBeforeModeTwo) {
  // Mode 2 loads the BIOS colours again, so look at the DAC when the mode is set.
  Session session(kBloodModule, Options({"--input", "2:key=Escape"}));
  std::vector<uint8_t> dac_at_mode_set;
  // The lambda captures nothing; the output vector reaches it through the data pointer d. AX =
  // 0002h is the request to set mode 2. The copy must come before the call to BiosInt10, which
  // loads the new colours; forwarding every call keeps the saver's other video requests working.
  session.pc().vectors[0x10] = Vector{[](Pc& pc, Regs& r, void* d) {
                                        if (r.ax == 0x0002) {
                                          auto& out = *static_cast<std::vector<uint8_t>*>(d);
                                          out.assign(pc.vga.dac.begin(), pc.vga.dac.end());
                                        }
                                        BiosInt10(pc, r, nullptr);
                                      },
                                      &dac_at_mode_set};
  session.Run();
  ASSERT_EQ(dac_at_mode_set.size(), 768u);
  for (uint8_t v : dac_at_mode_set) ASSERT_EQ(v, 0);
  EXPECT_EQ(session.pc().VideoMode(), 2);
}

// Runs the saver from the given clock time and returns the display at one poll: 64000 pixel bytes,
// then 768 DAC bytes. The result stays empty if the run ends before that poll.
std::vector<uint8_t> FrameAt(const std::string& time, uint32_t poll) {
  HostOptions o = Options({"--time", time, "--input", "5:key=Escape"});
  Session session(kBloodModule, o);
  std::vector<uint8_t> raw;
  session.on_poll = [&](Pc& pc, uint32_t n) {
    if (n == poll) raw = RawDisplay(pc);
  };
  session.Run();
  return raw;
}

TEST(Blood, SameTimeSamePicture) {
  const auto a = FrameAt("10:11:12.13", 30), b = FrameAt("10:11:12.13", 30), c = FrameAt("10:11:12.14", 30);
  ASSERT_EQ(a.size(), 64000u + 768);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Blood, ColumnsAreSawtoothRampsOfColours35To99) {
  const auto raw = FrameAt("08:00:00.00", 1);
  ASSERT_EQ(raw.size(), 64000u + 768);
  for (int x = 0; x < 320; ++x) {
    // 0 means no rise has been measured yet in this column; the first rise sets the step and each
    // later one must equal it. With step 3, a pixel of 98 would go on to 101, past 99, so the next
    // row must hold 36.
    int step = 0;
    for (int y = 0; y < 200; ++y) {
      const int c = raw[y * 320 + x];
      ASSERT_GE(c, y == 0 ? 35 : 36) << x << "," << y;
      ASSERT_LE(c, 99);
      if (y == 0) continue;
      const int prev = raw[(y - 1) * 320 + x];
      if (c < prev) {   // passed 99: back to b = 1, the overshoot dropped
        ASSERT_EQ(c, 36) << "column " << x << " row " << y;
        if (step != 0) {
          ASSERT_GT(prev + step, 99);
        }
        continue;
      }
      const int d = c - prev;
      if (step == 0) step = d;
      ASSERT_EQ(d, step) << "column " << x << " row " << y;
      ASSERT_GE(step, 1);
      ASSERT_LE(step, 5);
    }
    if (x == 0) {
      EXPECT_EQ(step, 1);   // the first column climbs by 1
    }
  }
}

TEST(Blood, PaletteAfterNFramesFollowsTheCycleCounter) {
  for (uint32_t n : {1u, 2u, 37u}) {
    const auto raw = FrameAt("08:00:00.00", n);
    const uint8_t* dac = raw.data() + 64000;
    for (int r = 35; r <= 133; ++r) {
      // k falls by one per register and grows by one per frame, so register r shows in frame n + 1
      // what r - 1 showed in frame n. For n = 2 and r = 133, k is 4: red is 1 - 4, which is 253 as
      // a byte and 61 after the six-bit mask, and blue is 1.
      const uint16_t k = static_cast<uint16_t>(n + 135 - r);
      ASSERT_EQ(dac[r * 3 + 0], static_cast<uint8_t>(1 - (k & 0x3C)) & 0x3F) << "frame " << n << " reg " << r;
      ASSERT_EQ(dac[r * 3 + 1], 0);
      ASSERT_EQ(dac[r * 3 + 2], static_cast<uint8_t>(1 - (k & 0x41)) & 0x3F);
    }
    if (n == 1) {
      EXPECT_EQ(dac[35 * 3], 29);   // k = 101: red 221 keeps 29
      EXPECT_EQ(dac[35 * 3 + 2], 0);
    }
  }
}

}  // namespace
