// shelllogo end to end: the sample logo animation, no settings file, the
// missing animation, the key that ends it.
#include <gtest/gtest.h>

#include "support/saver_run.h"
#include "savers/shelllogo/shelllogo.h"

using namespace saver_run;
using fli_rig::MarkedFli;
using fli_rig::TempDir;

namespace {

TEST(Shelllogo, ShowsTheSampleLogoAnimation) {
  // The key comes at 8 s, so the run covers many frames, and the upper limit further down leaves
  // it 0.2 s to stop polling.
  const Observed o = RunSaver(kShelllogoModule, {"--drive", std::string("C=") + MVX_SAMPLE_DIR, "--input", "8:key=Escape"});
  ExpectClosedNormally(o);
  EXPECT_EQ(o.report.description, "MenuVox Logo (VGA)");
  EXPECT_GT(o.polls.size(), 40u);
  EXPECT_GT(Distinct(o.polls, &PollShot::screen_hash), 20u);
  EXPECT_GT(Distinct(o.polls, &PollShot::dac_hash), 3u);
  // front() and back() are undefined on an empty vector, so a run without polls has to stop here.
  ASSERT_FALSE(o.polls.empty());
  EXPECT_GT(o.polls.front().seconds, 1.0);
  EXPECT_LT(o.polls.back().seconds, 8.2);
}

TEST(Shelllogo, PlaysMvxlogoFliWhateverTheSettingsSay) {
  TempDir dir;
  // The marker comes back as PollShot::id, the first byte of the screen at a poll: 77 means the
  // logo file is on show, 99 the one named in the settings.
  dir.Write("MVXLOGO.FLI", MarkedFli(3, 2, 77));
  dir.Write("OTHER.FLI", MarkedFli(3, 2, 99));
  WriteText(dir, "MENUVOX.EXE", "MZ");
  WriteText(dir, "MENUVOX.INI", "[ScreenSaver]\r\nFLI=OTHER.FLI\r\n");
  const Observed o = RunSaver(kShelllogoModule, {"--drive", "C=" + dir.Path(), "--input", "3:key=Escape"});
  ExpectClosedNormally(o);
  bool logo = false, other = false;
  for (const auto& p : o.polls) {
    // Gathered over all polls, so that a single frame of OTHER.FLI would be enough to fail the
    // test.
    logo = logo || p.id == 77;
    other = other || p.id == 99;
  }
  EXPECT_TRUE(logo);
  EXPECT_FALSE(other);
}

TEST(Shelllogo, WithoutTheAnimationEndsAfterTheTwoFades) {
  const struct {
    const char* what;
    std::vector<uint8_t> file;   // empty: no file at all
  } cases[] = {{"missing", {}}, {"not a FLIC file", std::vector<uint8_t>(300, 'x')}};
  for (const auto& c : cases) {
    TempDir dir;
    // The 300 bytes are more than the 128 of a FLIC header, but its type word would read 0x7878
    // instead of 0xAF11.
    if (!c.file.empty()) dir.Write("MVXLOGO.FLI", c.file);
    // No key is sent: the module has to end by itself, within the time limits below and without a
    // single input poll.
    const Observed o = RunSaver(kShelllogoModule, {"--drive", "C=" + dir.Path()});
    ExpectClosedNormally(o, c.what);
    EXPECT_TRUE(o.polls.empty()) << c.what;
    EXPECT_GT(o.report.virtual_seconds, 1.9) << c.what;
    EXPECT_LT(o.report.virtual_seconds, 2.4) << c.what;
  }
}

TEST(Shelllogo, AKeyEndsItAfterTheCurrentFrameAndIsConsumed) {
  TempDir dir;
  dir.Write("MVXLOGO.FLI", MarkedFli(20, 5, 77));
  const Observed o = RunSaver(kShelllogoModule, {"--drive", "C=" + dir.Path(), "--input", "2.5:key=Enter"});
  ExpectClosedNormally(o);   // keys_in_buffer 0: the flush took it
  ASSERT_FALSE(o.polls.empty());
  // The last poll lies after the key's time, and less than 0.1 s after it.
  EXPECT_GT(o.polls.back().seconds, 2.5);
  EXPECT_LT(o.polls.back().seconds, 2.6);
}

}  // namespace
