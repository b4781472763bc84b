// The decoder against independent PCX writers and readers: files written by
// ImageMagick and by ffmpeg decode to the pixels and palette those tools read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "pcx_fixture.h"

using namespace pcxtest;
namespace fs = std::filesystem;

namespace {

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture of at most 256 colours whose channels differ, with runs and
// single pixels, some of them of colours at or above 0xC0.
void WritePpm(const fs::path& p, int w, int h) {
  std::ofstream out(p, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int c = ((x / (1 + (y % 4))) * 13 + y * 7 + (x * y) % 5) % 240;
      const unsigned char rgb[3] = {static_cast<unsigned char>(c), static_cast<unsigned char>((c * 5) & 0xFF),
                                    static_cast<unsigned char>(255 - c)};
      out.write(reinterpret_cast<const char*>(rgb), 3);
    }
}

struct Reference {
  int w = 0, h = 0;
  std::vector<uint8_t> index;     // ffmpeg's pal8 reading: one index per pixel
  std::vector<uint8_t> palette;   // ffmpeg's palette, 8-bit RGB
  std::vector<uint8_t> rgb;       // ImageMagick's reading: RGB per pixel
};

class PcxReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("convert") || !HaveTool("ffmpeg")) GTEST_SKIP() << "ImageMagick (convert) or ffmpeg missing";
    dir_ = fs::temp_directory_path() / ("mvx_pcxref_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string P(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }

  bool ReadReference(const std::string& pcx, int w, int h, Reference& ref) {
    ref.w = w;
    ref.h = h;
    if (!Shell("ffmpeg -nostdin -loglevel error -y -i " + P(pcx) + " -f rawvideo -pix_fmt pal8 " + P(pcx + ".pal8")))
      return false;
    if (!Shell("convert " + P(pcx) + " -depth 8 rgb:" + P(pcx + ".rgb"))) return false;
    const auto raw = ReadAll(dir_ / (pcx + ".pal8"));
    ref.rgb = ReadAll(dir_ / (pcx + ".rgb"));
    const size_t n = static_cast<size_t>(w) * h;
    if (raw.size() != n + 1024 || ref.rgb.size() != n * 3) return false;
    ref.index.assign(raw.begin(), raw.begin() + n);
    ref.palette.resize(768);
    for (int i = 0; i < 256; ++i) {   // native-endian 0xAARRGGBB words
      ref.palette[i * 3 + 0] = raw[n + i * 4 + 2];
      ref.palette[i * 3 + 1] = raw[n + i * 4 + 1];
      ref.palette[i * 3 + 2] = raw[n + i * 4 + 0];
    }
    return true;
  }

  // Our decode of the file (by name through DOS, and from memory when it fits
  // in a block) against both readings, over the part that the 320x200 shows.
  void Check(const std::string& pcx, const Reference& ref) {
    SCOPED_TRACE(pcx);
    const auto bytes = ReadAll(dir_ / pcx);
    MachineConfig config;
    config.drives = {{'C', dir_.string()}};
    for (bool from_file : {true, false}) {
      if (!from_file && bytes.size() > 0xFFFF) continue;
      SCOPED_TRACE(from_file ? "file" : "memory");
      Machine m(config);
      std::vector<uint8_t> table(768, 0xEE);
      const uint16_t result =
          from_file ? LoadPcxFileBack(m.s, Pascal("C:\\" + pcx).data(), table.data())
                    : LoadPcxMemoryBack(m.s, bytes.data(), static_cast<uint16_t>(bytes.size()), table.data());
      ASSERT_EQ(result, kPcxOk);
      for (int i = 0; i < 768; ++i) ASSERT_EQ(table[i], ref.palette[i] >> 2) << "palette byte " << i;
      const auto back = m.Back();
      for (int y = 0; y < std::min(ref.h, 200); ++y)
        for (int x = 0; x < std::min(ref.w, 320); ++x) {
          const size_t r = static_cast<size_t>(y) * ref.w + x;
          const uint8_t ours = back[y * 320 + x];
          ASSERT_EQ(ours, ref.index[r]) << "pixel " << x << "," << y;
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(table[ours * 3 + c], ref.rgb[r * 3 + c] >> 2) << "colour of " << x << "," << y;
        }
    }
  }

  void WriteBoth(const std::string& stem, int w, int h) {
    WritePpm(dir_ / (stem + ".ppm"), w, h);
    ASSERT_TRUE(Shell("convert " + P(stem + ".ppm") + " " + P(stem + ".png")));
    ASSERT_TRUE(Shell("convert " + P(stem + ".png") + " -colors 256 -type palette " + P(stem + "IM.PCX")));
    ASSERT_TRUE(Shell("ffmpeg -nostdin -loglevel error -y -i " + P(stem + ".png") + " -c:v pcx -pix_fmt pal8 " +
                    P(stem + "FF.PCX")));
  }

  fs::path dir_;
};

TEST_F(PcxReference, ImageMagickAndFfmpegFilesDecodeAsTheToolsReadThem) {
  struct Size {
    const char* stem;
    int w, h;
  };
  // Full screen; odd width; larger than the screen both ways (left 320
  // columns and first 200 rows shown), too big for a memory block.
  const Size sizes[] = {{"FULL", 320, 200}, {"ODD", 101, 37}, {"BIG", 403, 251}};
  for (const Size& sz : sizes) {
    WriteBoth(sz.stem, sz.w, sz.h);
    for (const char* writer : {"IM", "FF"}) {
      const std::string pcx = std::string(sz.stem) + writer + ".PCX";
      const auto bytes = ReadAll(dir_ / pcx);
      ASSERT_GT(bytes.size(), 128u + 769u);
      EXPECT_EQ(bytes[0], 10);
      EXPECT_EQ(bytes[1], 5);
      EXPECT_EQ(bytes[bytes.size() - 769], 12) << pcx << ": no 256-colour trailer";
      Reference ref;
      ASSERT_TRUE(ReadReference(pcx, sz.w, sz.h, ref)) << pcx;
      Check(pcx, ref);
    }
  }
}

}  // namespace
