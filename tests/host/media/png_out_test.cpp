/*
 * Writes palette pictures with WriteIndexedPng, reads them back through libpng itself and expects
 * every colour number and palette byte unchanged. The failure tests check that a refused or broken
 * write gives a message and, for an empty picture, leaves no file. Dac6ToRgb8, which widens 6-bit
 * palette values to the 8 bits a PNG holds, is tested alone and as the step before writing a full
 * screen.
 */
#include "host/png_out.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct PngRead {
  bool ok = false;
  int width = 0, height = 0, bit_depth = 0, color_type = 0;
  std::vector<uint8_t> palette;  // R, G, B per entry
  std::vector<uint8_t> pixels;
};

// Decodes without any conversion, so the fields show what is stored in the file. A file that
// cannot be opened or decoded comes back with ok false.
PngRead ReadPng(const std::string& path) {
  PngRead r;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return r;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where setjmp then returns nonzero. Both
  // the reader and the file are released here because the normal end of the function is never
  // reached.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    r.ok = false;
    return r;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  r.width = int(png_get_image_width(png, info));
  r.height = int(png_get_image_height(png, info));
  r.bit_depth = png_get_bit_depth(png, info);
  r.color_type = png_get_color_type(png, info);
  png_colorp colors = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colors, &count) != 0)
    for (int i = 0; i < count; ++i) r.palette.insert(r.palette.end(), {colors[i].red, colors[i].green, colors[i].blue});
  // One byte per pixel matches the row length of an 8-bit palette picture, the format these tests
  // write. Another format would need a different row size.
  r.pixels.resize(size_t(r.width) * size_t(r.height));
  for (int y = 0; y < r.height; ++y) png_read_row(png, r.pixels.data() + size_t(y) * size_t(r.width), nullptr);
  // Reading on to the end of the file makes a damaged or cut-off tail fail as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  r.ok = true;
  return r;
}

class PngOut : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("png_out_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(PngOut, RoundTripKeepsEveryPaletteEntryAndPixel) {
  // Not square, and every channel of every entry different, so swaps and off-by-ones show.
  const int w = 7, h = 5;
  std::vector<uint8_t> pixels(w * h);
  // 37 is odd, so the 35 values are all different modulo 256: 3, 40, 77 and so on. A moved or
  // swapped pixel cannot go unnoticed.
  for (int i = 0; i < w * h; ++i) pixels[size_t(i)] = uint8_t(i * 37 + 3);
  uint8_t rgb[768];
  for (int i = 0; i < 256; ++i) {
    rgb[i * 3] = uint8_t(i);
    rgb[i * 3 + 1] = uint8_t(255 - i);
    rgb[i * 3 + 2] = uint8_t(i * 7 + 1);
  }
  std::string error;
  ASSERT_TRUE(WriteIndexedPng(File("a.png"), w, h, pixels.data(), rgb, error)) << error;
  PngRead r = ReadPng(File("a.png"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
  EXPECT_EQ(r.bit_depth, 8);
  EXPECT_EQ(r.color_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(r.palette, std::vector<uint8_t>(rgb, rgb + 768));
  EXPECT_EQ(r.pixels, pixels);
}

TEST_F(PngOut, FullScreenPicture) {
  std::vector<uint8_t> pixels(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pixels[size_t(y * 320 + x)] = uint8_t(x ^ y);
  uint8_t dac[768], rgb[768];
  // Stays within 0 to 63, the range of a 6-bit DAC value.
  for (int i = 0; i < 768; ++i) dac[i] = uint8_t(i % 64);
  Dac6ToRgb8(dac, rgb);
  std::string error;
  ASSERT_TRUE(WriteIndexedPng(File("screen.png"), 320, 200, pixels.data(), rgb, error)) << error;
  PngRead r = ReadPng(File("screen.png"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.pixels, pixels);
  EXPECT_EQ(r.palette, std::vector<uint8_t>(rgb, rgb + 768));
}

TEST_F(PngOut, FailuresGiveAMessageAndLeaveNoFile) {
  uint8_t pixel = 0, rgb[768] = {};
  std::string error;
  const std::string missing = File("no/such/dir/a.png");
  EXPECT_FALSE(WriteIndexedPng(missing, 1, 1, &pixel, rgb, error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  // The message has to fit on one line, so it may hold no line break.
  EXPECT_EQ(error.find('\n'), std::string::npos);

  error.clear();
  // A width of zero is refused although pixels and palette are valid, and no empty file may stay
  // behind.
  EXPECT_FALSE(WriteIndexedPng(File("empty.png"), 0, 5, &pixel, rgb, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(File("empty.png")));
  error.clear();
  EXPECT_FALSE(WriteIndexedPng(File("null.png"), 1, 1, nullptr, rgb, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(PngOut, FullDiskIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<uint8_t> pixels(320 * 200, 9);
  uint8_t rgb[768] = {};
  std::string error;
  // Opening the device works and writing fails, so the error must be caught while the data is
  // written or flushed.
  EXPECT_FALSE(WriteIndexedPng("/dev/full", 320, 200, pixels.data(), rgb, error));
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));  // a device is never removed
}

TEST(Dac6ToRgb8, ScalesSixBitsToEightAndIgnoresTheHighBits) {
  // The results match shifting left by two and filling in the top two of the six bits: 31 gives
  // 124 + 1 = 125 and 32 gives 128 + 2 = 130, so 63 reaches the full 255. Of larger inputs only
  // the low six bits count: 64 acts as 0, 0x7F as 63 and 0xC1 as 1.
  const struct {
    uint8_t in, out;
  } cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}, {64, 0}, {0x7F, 255}, {0xC1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.in));
    uint8_t dac[768], rgb[768];
    // All 768 bytes get the same value, so the check below also shows that the conversion reaches
    // the last entry.
    std::fill(dac, dac + 768, c.in);
    Dac6ToRgb8(dac, rgb);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(rgb[i], c.out) << "entry byte " << i;
  }
}

}  // namespace
