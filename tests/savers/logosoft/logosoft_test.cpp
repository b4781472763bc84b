// logosoft end to end on headless runs: the band on the screen frame by frame,
// the palette, the life cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "art/logo.h"
#include "formats/pcx/pcx.h"
#include "frame/saver.h"
#include "host/session.h"
#include "platform/machine.h"
#include "savers/logosoft/logosoft.h"
#include "support/logo_picture.h"
#include "support/session_support.h"

namespace {

HostOptions Options(std::vector<std::string> args) { return OptionsFor("logosoft", std::move(args)); }

// How far the band has moved after frame n: left for frames 1..320, right for
// 321..640, and so on; back at 0 after every 640.
int Offset(int n) {
  const int phase = n % 640;
  return phase <= 320 ? phase : 640 - phase;
}

// The screen after frame n: a band of the picture's columns 0..318, with
// column 319 repeating column 0.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& picture, int n) {
  std::vector<uint8_t> out(64000);
  for (int y = 0; y < 200; ++y)
    for (int c = 0; c < 320; ++c) out[y * 320 + c] = picture[y * 320 + (c % 319 + Offset(n)) % 319];
  return out;
}

TEST(LogoSoft, TheScreenIsTheBandAfterEveryFrameChecked) {
  const auto picture = LogoPicture();
  const std::vector<int> frames = {1, 2, 3, 100, 319, 320, 321, 322, 500, 639, 640, 641, 960, 1280, 1281};
  Session session(kLogoSoftModule, Options({"--time", "12:00:00.00", "--input", "75:key=Escape"}));
  std::map<int, std::vector<uint8_t>> seen;
  std::vector<uint8_t> dac;
  session.on_poll = [&](Pc& pc, uint32_t n) {
    if (std::find(frames.begin(), frames.end(), static_cast<int>(n)) != frames.end()) {
      const uint8_t* screen = RealPtr(pc, 0xA000, 0);
      seen[static_cast<int>(n)].assign(screen, screen + 64000);
    }
    if (n == 1) dac.assign(pc.vga.dac.begin(), pc.vga.dac.end());
  };
  EXPECT_EQ(session.Run(), 0);
  ASSERT_EQ(seen.size(), frames.size()) << "the run ended before frame " << frames.back();
  for (int n : frames) {
    SCOPED_TRACE("after frame " + std::to_string(n));
    const auto& screen = seen[n];
    for (int y = 0; y < 200; ++y) ASSERT_EQ(screen[y * 320], screen[y * 320 + 319]) << "row " << y;
    EXPECT_EQ(screen, Expected(picture, n));
  }
  // After frame 640 the picture's columns 0..318 are back in place.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 319; ++x) ASSERT_EQ(seen[640][y * 320 + x], picture[y * 320 + x]);
  EXPECT_EQ(seen[320], seen[1]);
  EXPECT_EQ(seen[960], seen[1]);
  // Colours straight from the picture, no fade-in.
  EXPECT_EQ(dac, std::vector<uint8_t>(kLogoPalette, kLogoPalette + 768));
  EXPECT_EQ(session.report().description, "VK Software (VGA)");
  EXPECT_EQ(session.report().video_mode, 3);
}

TEST(LogoSoft, RunsOneFramePerTickAndEndsOnInput) {
  struct Case {
    std::vector<std::string> args;
    uint32_t min_polls, max_polls;
  };
  // The opening fade takes about 19 ticks; then 18.2 frames a second.
  const Case cases[] = {
      {{"--input", "0:key=A"}, 1, 1},   // a key already waiting ends the first frame
      {{"--input", "6:key=Escape"}, 88, 92},
      {{"--input", "3:mouse=move:16:0"}, 34, 38},
      {{"--input", "3:mouse=down:left"}, 34, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Session session(kLogoSoftModule, Options(c.args));
    EXPECT_EQ(session.Run(), 0);
    const RunReport& r = session.report();
    EXPECT_GE(r.input_polls, c.min_polls);
    EXPECT_LE(r.input_polls, c.max_polls);
    EXPECT_EQ(r.video_mode, 3);
    EXPECT_TRUE(r.timer_vector_restored);
    EXPECT_TRUE(r.mouse_callback_removed);
    EXPECT_EQ(r.keys_in_buffer, 0);
  }
}

TEST(LogoSoft, WithoutVgaItPrintsTheMessageAndLeavesTheScreen) {
  Session session(kLogoSoftModule, Options({"--adapter", "ega", "--input", "1:key=Escape"}));
  EXPECT_EQ(session.Run(), 0);
  const RunReport& r = session.report();
  ASSERT_EQ(r.text_lines.size(), 1u);
  EXPECT_EQ(r.text_lines[0], "This program requires a VGA/MCGA card.");
  EXPECT_EQ(r.input_polls, 0u);
  EXPECT_EQ(r.video_mode, 3);
}

}  // namespace
