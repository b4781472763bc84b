// fliplay end to end: the sample folder, the animation the settings file names,
// the missing file, and the ways playback stops.
#include <gtest/gtest.h>

#include "savers/fliplay/fliplay.h"
#include "support/saver_run.h"

using namespace saver_run;
using fli_rig::MarkedFli;
using fli_rig::TempDir;

namespace {

// The ring frame's mark tells which file played.
bool RingMarkSeen(const Observed& o, uint8_t mark) {
  for (const auto& p : o.polls)
    if (p.id == mark) return true;
  return false;
}

TEST(Fliplay, ShowsTheSampleAnimation) {
  const Observed o = RunSaver(kFliplayModule, {"--drive", std::string("C=") + MVX_SAMPLE_DIR, "--input", "8:key=Escape"});
  ExpectClosedNormally(o);
  EXPECT_EQ(o.report.description, "FLI Player, see MENUVOX.INI (VGA)");
  EXPECT_GT(o.polls.size(), 40u);
  // Counting different hashes over all polls proves change without tying the test to the sample's
  // exact pictures.
  EXPECT_GT(Distinct(o.polls, &PollShot::screen_hash), 20u) << "the picture moves";
  EXPECT_GT(Distinct(o.polls, &PollShot::dac_hash), 3u) << "the colours change";
  // The opening fade (about a second) comes first; the key ends it at 8 s.
  ASSERT_FALSE(o.polls.empty());
  EXPECT_GT(o.polls.front().seconds, 1.0);
  EXPECT_LT(o.polls.back().seconds, 8.2);
}

// One arrangement of settings files, written to a fresh drive, and the mark of the animation that
// must then play.
struct SettingsCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> texts;   // name, contents
  std::vector<std::string> extra_args;
  uint8_t ring_mark;   // 77 MVXLOGO.FLI, 99 OTHER.FLI
};

TEST(Fliplay, TheSettingsFileNamesTheAnimation) {
  const std::string ini_other = "[ScreenSaver]\r\nFLI = OTHER.FLI\r\n";
  // MENUVOX.EXE is only a two-byte marker here, yet its presence decides whether the INI beside it
  // counts. The last case also shows that section, key and path may be in lower case, and that the
  // shell is found through the PATH when the root of the drive does not hold it.
  const SettingsCase cases[] = {
      {"no settings file: the default", {}, {}, 77},
      {"MENUVOX.EXE and its MENUVOX.INI here", {{"MENUVOX.EXE", "MZ"}, {"MENUVOX.INI", ini_other}}, {}, 99},
      {"an INI without MENUVOX.EXE is not looked at", {{"MENUVOX.INI", ini_other}}, {}, 77},
      {"the key in another section", {{"MENUVOX.EXE", "MZ"}, {"MENUVOX.INI", "[Other]\r\nFLI=OTHER.FLI\r\n"}}, {}, 77},
      {"an empty value", {{"MENUVOX.EXE", "MZ"}, {"MENUVOX.INI", "[ScreenSaver]\r\nFLI=\"\"\r\n"}}, {}, 77},
      {"the shell found on the PATH, a full path in the value",
       {{"SHELL/MENUVOX.EXE", "MZ"}, {"SHELL/MENUVOX.INI", "[screensaver]\r\nfli=c:\\anim\\other.fli\r\n"}},
       {"--env", "PATH=C:\\DOS;C:\\SHELL"},
       99},
  };
  for (const auto& c : cases) {
    // A new folder per case keeps one case's settings files from reaching the next. Both
    // animations are in place every time, so which one plays depends only on the settings and
    // arguments of the case.
    TempDir dir;
    std::filesystem::create_directories(dir.Path() + "/SHELL");
    std::filesystem::create_directories(dir.Path() + "/ANIM");
    dir.Write("MVXLOGO.FLI", MarkedFli(3, 2, 77));
    dir.Write("OTHER.FLI", MarkedFli(3, 2, 99));
    dir.Write("ANIM/OTHER.FLI", MarkedFli(3, 2, 99));
    for (const auto& [name, text] : c.texts) WriteText(dir, name, text);
    std::vector<std::string> args = {"--drive", "C=" + dir.Path(), "--input", "3:key=Escape"};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const Observed o = RunSaver(kFliplayModule, args);
    ExpectClosedNormally(o, c.what);
    EXPECT_TRUE(RingMarkSeen(o, c.ring_mark)) << c.what;
    // The other mark must be absent as well, so a run that played both files would fail.
    EXPECT_FALSE(RingMarkSeen(o, c.ring_mark == 77 ? 99 : 77)) << c.what;
  }
}

TEST(Fliplay, ReadsTheSettingsAfterTheOpeningFade) {
  TempDir dir;
  WriteText(dir, "MENUVOX.EXE", "MZ");
  WriteText(dir, "MENUVOX.INI", "[ScreenSaver]\r\nFLI=NONE.FLI\r\n");
  // NONE.FLI does not exist on this drive, so the run ends by itself and needs no input event.
  const Observed o = RunSaver(kFliplayModule, {"--drive", "C=" + dir.Path()});
  ExpectClosedNormally(o);
  // The opening fade takes about a second; the settings file is the first file.
  EXPECT_GT(FirstFileOpenedBy(o), 1.0);
  EXPECT_LT(FirstFileOpenedBy(o), 1.2);
}

TEST(Fliplay, AMissingAnimationEndsNormallyAfterTheTwoFades) {
  TempDir dir;
  const Observed o = RunSaver(kFliplayModule, {"--drive", "C=" + dir.Path()}, true);
  ExpectClosedNormally(o);
  EXPECT_TRUE(o.polls.empty());
  // Two fades of 18 steps, about 19 ticks each.
  EXPECT_GT(o.report.virtual_seconds, 1.9);
  // Twice 19 ticks at about 18.2 a second is 2.09 s, so a run with one fade or three falls outside
  // these bounds.
  EXPECT_LT(o.report.virtual_seconds, 2.4);
  // What the monitor shows is black from the end of the opening fade on.
  ASSERT_FALSE(o.dac_per_tick.empty());
  size_t checked = 0;
  for (size_t i = 0; i < o.dac_per_tick.size(); ++i) {
    // The opening fade lasts about 19 / 18.2 = 1.04 s; ticks before 1.1 s may still show colour
    // and are skipped.
    if (o.tick_seconds[i] < 1.1) continue;
    const auto& dac = o.dac_per_tick[i];
    // Each pixel is looked up in the DAC state of the same tick, so a register that no pixel uses
    // may hold any colour.
    for (uint8_t pixel : o.screen_per_tick[i]) {
      ASSERT_TRUE(dac[pixel * 3u] == 0 && dac[pixel * 3u + 1] == 0 && dac[pixel * 3u + 2] == 0) << "tick " << i;
    }
    ++checked;
  }
  // Without this count the loop would also pass if every tick had been skipped.
  EXPECT_GT(checked, 10u);
}

TEST(Fliplay, KeysAndThePointerStopAfterTheCurrentFrame) {
  const struct {
    const char* what;
    std::vector<std::string> input;
  } cases[] = {
      {"a key press, consumed by the key flush", {"2:key=A"}},
      {"Shift held alone", {"2:keydown=LShift"}},
      {"a key released that was held since the start", {"0.5:keydown=RShift", "2:keyup=RShift"}},
      {"a pointer move", {"2:mouse=move:16:0"}},
      {"a button press", {"2:mouse=down:left"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("MVXLOGO.FLI", MarkedFli(20, 5, 77));   // 71-tick frames
    std::vector<std::string> args = {"--drive", "C=" + dir.Path()};
    // Each event gets its own --input option; the RShift case needs two, a press and a later
    // release.
    for (const auto& in : c.input) args.insert(args.end(), {"--input", in});
    const Observed o = RunSaver(kFliplayModule, args);
    ExpectClosedNormally(o, c.what);
    ASSERT_FALSE(o.polls.empty()) << c.what;
    // In the RShift case the key goes down at 0.5 s, during the opening fade. A last poll later
    // than 2.0 s therefore shows that holding it did not stop playback and that the release did.
    EXPECT_GT(o.polls.back().seconds, 2.0) << c.what;
    EXPECT_LT(o.polls.back().seconds, 2.1) << c.what;
    // Then the closing fade, about a second, and the end.
    EXPECT_NEAR(o.report.virtual_seconds - o.polls.back().seconds, 1.05, 0.15) << c.what;
  }
}

}  // namespace
