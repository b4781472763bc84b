// The sample folder the build makes: the logo animation written with our writer, and the
// settings file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flic_reader.h"

namespace {

const std::filesystem::path kSample = MVX_SAMPLE_DIR;

// A file that cannot be opened gives an empty vector and no error, because the iterator of a
// failed stream equals the end iterator at once.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SampleLogo, IsAFewSecondsOfLoopingFli) {
  std::vector<uint8_t> file = ReadAll(kSample / "MVXLOGO.FLI");
  ASSERT_FALSE(file.empty()) << "the build should have made " << (kSample / "MVXLOGO.FLI");
  flictest::Flic f = flictest::ReadFlic(file);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.magic, 0xAF11);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 200);
  EXPECT_EQ(f.depth, 8);
  ASSERT_EQ(f.frame_records.size(), f.frames + 1u);
  // Speed is the delay per frame in ticks of 1/70 second, so 140 frames at speed 3 would last 420
  // / 70 = 6 seconds. The ring frame is not counted.
  double seconds = f.frames * f.speed / 70.0;
  EXPECT_GE(seconds, 3.0);
  EXPECT_LE(seconds, 12.0);

  // It starts and ends on the empty stage, so the ring frame closes the loop unseen.
  const auto& first = f.shown.front();
  EXPECT_EQ(f.shown.back().pixels, first.pixels);
  EXPECT_EQ(f.shown.back().dac, first.dac);
  // Counts the pixels whose index is 64 or higher, which here stand for the word. The first
  // picture must have none.
  auto gold = [](const flictest::Picture& p) {
    return std::count_if(p.pixels.begin(), p.pixels.end(), [](uint8_t v) { return v >= 64; });
  };
  EXPECT_EQ(gold(first), 0);
  std::size_t widest = 0;
  for (const auto& p : f.shown) widest = std::max<std::size_t>(widest, gold(p));
  EXPECT_GT(widest, 5000u) << "the word should cover a good part of the screen";

  // The shine is palette work: frames that change colours and no pixels.
  int palette_only = 0;
  for (const auto& r : f.frame_records) {
    // Type 11 is the FLI colour chunk with 6-bit values. As the record's only chunk, it leaves the
    // pixels as they were.
    if (r.chunks.size() == 1 && r.chunks[0].type == 11) ++palette_only;
  }
  EXPECT_GE(palette_only, 10);

  // This leaves the test at once, so only the comparison with ffmpeg is skipped. The checks above
  // have already run.
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not on PATH";
  std::string tmpl = (std::filesystem::temp_directory_path() / "mvxlogo-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in tmpl itself, so from here on tmpl names the
  // real folder.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::filesystem::path out = std::filesystem::path(tmpl) / "frames.rgb";
  // Passthrough keeps ffmpeg from repeating or dropping frames to suit a frame rate, which would
  // upset the frame count below.
  std::string cmd = "ffmpeg -nostdin -v error -i '" + (kSample / "MVXLOGO.FLI").string() +
                    "' -f rawvideo -pix_fmt rgb24 -fps_mode passthrough '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<uint8_t> rgb = ReadAll(out);
  std::filesystem::remove_all(tmpl);
  ASSERT_EQ(rgb.size(), f.shown.size() * 192000u) << "ffmpeg sees every frame and the ring frame";
  for (std::size_t i = 0; i < f.shown.size(); ++i) {
    const auto& p = f.shown[i];
    std::size_t bad = 0;
    for (std::size_t k = 0; k < 64000; ++k)
      for (int c = 0; c < 3; ++c) {
        uint8_t v = p.dac[3 * p.pixels[k] + c];
        // Widens 6 bits to 8 by repeating the top bits: 63 gives 252 | 3 = 255, and 32 gives 128 |
        // 2 = 130. Mismatches are counted so that a bad frame is reported once.
        if (rgb[i * 192000 + 3 * k + c] != static_cast<uint8_t>((v << 2) | (v >> 4))) ++bad;
      }
    EXPECT_EQ(bad, 0u) << "frame record " << i + 1;
  }
}

TEST(SampleFolder, HoldsTheSettingsAndTheShellStandIn) {
  std::vector<uint8_t> ini = ReadAll(kSample / "MENUVOX.INI");
  std::string text(ini.begin(), ini.end());
  // DOS text: the settings reader ends lines at CR only.
  EXPECT_NE(text.find("\r\n[ScreenSaver]\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nFLI=MVXLOGO.FLI\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nPCX=MVXLOGO.PCX\r\n"), std::string::npos);
  // With start position 0, rfind can match only at the beginning of the text.
  EXPECT_EQ(text.rfind(";", 0), 0u) << "opens with a comment line";
  EXPECT_TRUE(std::filesystem::is_regular_file(kSample / "MENUVOX.EXE"));
}

}  // namespace
