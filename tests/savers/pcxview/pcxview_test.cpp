// pcxview end to end: white to picture to black, over and over; the picture the
// settings file names; an event during a fade; a missing picture; a picture
// without a palette.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/saver_run.h"
#include "savers/pcxview/pcxview.h"
#include "tools/pcxenc/pcxenc.h"

using namespace saver_run;
using fli_rig::TempDir;

namespace {

// The DAC at each tick as a letter: W all white, P the picture's palette,
// B all black; runs are written once and the steps between left out.
std::string Phases(const Observed& o, const std::array<uint8_t, 768>& palette) {
  std::string out;
  for (const auto& dac : o.dac_per_tick) {
    char c = 0;
    if (std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 63; })) c = 'W';
    else if (dac == palette) c = 'P';
    else if (std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; })) c = 'B';
    if (c != 0 && (out.empty() || out.back() != c)) out.push_back(c);
  }
  return out;
}

std::vector<uint8_t> FixturePcx(int k) {
  const std::vector<uint8_t> pixels = fli_rig::FramePicture(k);
  const std::array<uint8_t, 768> palette = fli_rig::FramePalette8(k);
  pcxenc::Picture p{320, 200, pixels, palette};
  return *pcxenc::EncodePcx(p);
}

// Every tick at which the DAC held the palette saw this picture on the screen.
void ExpectPictureWhenVisible(const Observed& o, const std::array<uint8_t, 768>& palette,
                              const std::vector<uint8_t>& picture) {
  int seen = 0;
  for (size_t i = 0; i < o.dac_per_tick.size(); ++i) {
    if (o.dac_per_tick[i] != palette) continue;
    ++seen;
    EXPECT_TRUE(o.screen_per_tick[i] == picture) << "tick " << i;
  }
  EXPECT_GT(seen, 0);
}

TEST(Pcxview, TheSamplePictureRisesFromWhiteAndSinksIntoBlack) {
  const std::string sample = MVX_SAMPLE_DIR;
  std::ifstream in(sample + "/MVXLOGO.PCX", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(file.size(), 769u);
  ASSERT_EQ(file[file.size() - 769], 12);
  std::array<uint8_t, 768> palette;
  for (size_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(file[file.size() - 768 + i] >> 2);

  const Observed o = RunSaver(kPcxviewModule, {"--drive", "C=" + sample, "--input", "6:key=Escape"}, true);
  ExpectClosedNormally(o);   // the key was taken by the poll
  EXPECT_EQ(o.report.description, "PCX Viewer, see MENUVOX.INI (VGA)");
  EXPECT_EQ(Phases(o, palette), "BWPBWPB");
  EXPECT_EQ(o.polls.size(), 2u);   // once per cycle
  int seen = 0;
  for (size_t i = 0; i < o.dac_per_tick.size(); ++i) {
    if (o.dac_per_tick[i] != palette) continue;
    ++seen;
    const auto& screen = o.screen_per_tick[i];
    EXPECT_GT(std::count_if(screen.begin(), screen.end(), [&](uint8_t v) { return v != screen[0]; }), 10000);
  }
  EXPECT_GE(seen, 2);
}

TEST(Pcxview, TheSettingsFileNamesThePicture) {
  TempDir dir;
  dir.Write("PIC.PCX", FixturePcx(3));
  WriteText(dir, "MENUVOX.EXE", "MZ");
  WriteText(dir, "MENUVOX.INI", "; shell\r\n[ScreenSaver]\r\nFLI=X.FLI\r\npcx = \"PIC.PCX\"\r\n");
  const Observed o = RunSaver(kPcxviewModule, {"--drive", "C=" + dir.Path(), "--input", "3.5:key=A"}, true);
  ExpectClosedNormally(o);
  EXPECT_EQ(Phases(o, fli_rig::FramePalette(3)), "BWPB");
  ExpectPictureWhenVisible(o, fli_rig::FramePalette(3), fli_rig::FramePicture(3));
}

TEST(Pcxview, ReadsTheSettingsBeforeTheOpeningFade) {
  TempDir dir;
  WriteText(dir, "MENUVOX.EXE", "MZ");
  WriteText(dir, "MENUVOX.INI", "[ScreenSaver]\r\nPCX=NONE.PCX\r\n");
  const Observed o = RunSaver(kPcxviewModule, {"--drive", "C=" + dir.Path()});
  ExpectClosedNormally(o);
  // Opened by the first tick, a second before the opening fade ends.
  EXPECT_GT(FirstFileOpenedBy(o), 0.0);
  EXPECT_LT(FirstFileOpenedBy(o), 0.1);
}

TEST(Pcxview, AnEventDuringAFadeLetsTheCycleFinish) {
  const struct {
    const char* what;
    std::string input;
  } cases[] = {{"a key while fading to the picture", "2.5:key=Space"},
               {"a pointer move while fading to white", "1.5:mouse=move:40:40"}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("MVXLOGO.PCX", FixturePcx(5));
    const Observed o = RunSaver(kPcxviewModule, {"--drive", "C=" + dir.Path(), "--input", c.input}, true);
    ExpectClosedNormally(o, c.what);
    EXPECT_EQ(Phases(o, fli_rig::FramePalette(5)), "BWPB") << c.what;
    EXPECT_EQ(o.polls.size(), 1u) << c.what;
    // Opening fade, white, picture, black, closing fade: five fades of about 1.04 s.
    EXPECT_NEAR(o.report.virtual_seconds, 5.2, 0.3) << c.what;
  }
}

TEST(Pcxview, WithoutAPictureTheScreenStaysBlackForOneFade) {
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {{"missing", {}}, {"not a PCX file", std::vector<uint8_t>(500, 'x')}};
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.file.empty()) dir.Write("MVXLOGO.PCX", c.file);
    const Observed o = RunSaver(kPcxviewModule, {"--drive", "C=" + dir.Path()}, true);
    ExpectClosedNormally(o, c.what);
    EXPECT_TRUE(o.polls.empty()) << c.what;
    EXPECT_GT(o.report.virtual_seconds, 1.9) << c.what;
    EXPECT_LT(o.report.virtual_seconds, 2.4) << c.what;
  }
}

TEST(Pcxview, AnOldPictureWithoutAPaletteFadesFromWhiteToBlack) {
  TempDir dir;
  std::vector<uint8_t> pcx = FixturePcx(2);
  pcx[1] = 3;   // version 2.8 without palette: the trailer is not read
  dir.Write("MVXLOGO.PCX", pcx);
  const Observed o = RunSaver(kPcxviewModule, {"--drive", "C=" + dir.Path(), "--input", "6:key=Escape"}, true);
  ExpectClosedNormally(o);
  EXPECT_EQ(Phases(o, fli_rig::FramePalette(2)), "BWBWB");
}

}  // namespace
