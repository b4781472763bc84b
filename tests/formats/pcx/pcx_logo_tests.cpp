// The built-in logo through LoadPcxMemory, and the same file through ffmpeg
// and ImageMagick: one picture, and the DAC holds the logo palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "art/logo.h"
#include "pcx_fixture.h"

using namespace pcxtest;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PcxLogo, LoadPcxMemoryPutsTheLogoOnTheScreenWithItsPalette) {
  static_assert(sizeof(kLogoPcx) == 11565);
  Machine m;
  EXPECT_EQ(LoadPcxMemory(m.s, kLogoPcx, kLogoPcxSize), kPcxOk);
  // The decoder shifts palette bytes right by two on their way to the DAC, so kLogoPalette must
  // already hold the shifted values; no Divided here.
  EXPECT_EQ(m.Dac(), std::vector<uint8_t>(kLogoPalette, kLogoPalette + 768));
  const auto screen = m.Screen();
  const long black = std::count(screen.begin(), screen.end(), 0);
  // Counts pixels of index 0, whatever colour it maps to; the tolerance accepts 37547 to 47786 of
  // the 64000.
  EXPECT_NEAR(black / 64000.0, 2.0 / 3.0, 0.08);
  EXPECT_EQ(m.Back(), std::vector<uint8_t>(64000, 0));
}

TEST(PcxLogo, IndependentDecodersShowTheSamePicture) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick (convert) or ffmpeg missing";
  const fs::path dir = fs::temp_directory_path() / ("mvx_pcxlogo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Opens a single quote that each use closes after the file name, so a directory with spaces
  // stays one shell word.
  const std::string q = "'" + dir.string() + "/";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ffmpeg opens it.
  std::ofstream(dir / "logo.pcx", std::ios::binary).write(reinterpret_cast<const char*>(kLogoPcx), kLogoPcxSize);
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i " + q + "logo.pcx' -f rawvideo -pix_fmt pal8 " + q +
                         "logo.pal8'").c_str()),
            0);
  ASSERT_EQ(std::system(("convert " + q + "logo.pcx' -depth 8 rgb:" + q + "logo.rgb'").c_str()), 0);
  const auto pal8 = ReadAll(dir / "logo.pal8");
  const auto rgb = ReadAll(dir / "logo.rgb");
  fs::remove_all(dir);
  // One index byte per pixel, then 256 palette entries of 4 bytes.
  ASSERT_EQ(pal8.size(), 64000u + 1024u);
  ASSERT_EQ(rgb.size(), 64000u * 3);

  Machine m;
  ASSERT_EQ(LoadPcxMemory(m.s, kLogoPcx, kLogoPcxSize), kPcxOk);
  const auto screen = m.Screen();
  // Stops at the end of the screen, leaving the palette after the indices uncompared.
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), pal8.begin())) << "pixels differ from ffmpeg's";
  for (int i = 0; i < 64000; ++i) {
    const uint8_t* dac = &m.pc->vga.dac[screen[i] * 3];
    // The DAC holds 6 bits per channel, so 255 from ImageMagick must match 63.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(dac[c], rgb[i * 3 + c] >> 2) << "ImageMagick, pixel " << i;
  }
}

}  // namespace
