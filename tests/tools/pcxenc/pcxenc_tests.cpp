/*
 * Encodes small pictures to PCX, decodes the bytes with the separate test reader and compares
 * pixels, palette and header fields with what went in. The pictures come from run lists, pixel
 * functions or a seeded generator, and ExpectDecodesTo is the shared round-trip check. File sizes
 * are tested as well: the smallest against counts worked out by hand, the largest against a
 * formula, and sizes between them by asking the encoder for an exact length. The last test gives
 * the encoder pictures that it has to refuse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "tools/pcxenc/pcxenc.h"
#include "tools/pcxenc/pcx_reader.h"

namespace {

struct Owned {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  pcxenc::Picture View() const { return {width, height, pixels, palette}; }
};

// A palette whose red, green and blue differ for every register, so a shifted or
// swapped trailer shows.
std::vector<uint8_t> TestPalette() {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i);
    palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
    // The blue value wraps at 256: register 10 gets 73, while register 37 gets 262 - 256 = 6.
    palette[3 * i + 2] = static_cast<uint8_t>(i * 7 + 3);
  }
  return palette;
}

Owned Make(uint16_t width, uint16_t height, const std::function<uint8_t(int, int)>& pixel) {
  Owned o{width, height, {}, TestPalette()};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) o.pixels.push_back(pixel(x, y));
  return o;
}

// Rows made of the given (value, length) runs, repeated over the rows.
Owned Runs(uint16_t height, std::vector<std::pair<uint8_t, int>> runs) {
  std::vector<uint8_t> row;
  for (auto [value, length] : runs) row.insert(row.end(), length, value);
  // The row's total length becomes the width, so the run lengths together must fit in 16 bits.
  return Make(static_cast<uint16_t>(row.size()), height, [row](int x, int) { return row[x]; });
}

// A failed ASSERT here ends only this helper. The calling test goes on with its next statement.
void ExpectDecodesTo(const std::vector<uint8_t>& file, const Owned& picture) {
  const pcxtest::Decoded d = pcxtest::ReadPcx(file);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.version, 5);
  EXPECT_EQ(d.xmin, 0);
  EXPECT_EQ(d.ymin, 0);
  EXPECT_EQ(d.width, picture.width);
  EXPECT_EQ(d.height, picture.height);
  // Rows are padded to an even number of bytes: width 321 takes 322, width 320 stays at 320.
  EXPECT_EQ(d.bytes_per_line, picture.width + picture.width % 2);
  EXPECT_EQ(d.dpi_x, 300);
  EXPECT_EQ(d.dpi_y, 300);
  EXPECT_EQ(d.palette_kind, 1);
  EXPECT_EQ(d.pixels, picture.pixels);
  EXPECT_EQ(d.palette, picture.palette);
  for (uint8_t pad : d.padding) EXPECT_EQ(pad, 0);
}

struct RowCase {
  const char* name;
  Owned picture;
  // A negative value means no hand count, and the test then skips that comparison.
  long data_bytes;  // the smallest encoding's pixel data, worked out by hand
};

std::vector<RowCase> RowCases() {
  std::vector<RowCase> cases;
  // A run holds at most 63 pixels and costs two bytes. The single 0x12 is below 0xC0 and can stand
  // bare, so a row takes 2 + 1 bytes.
  cases.push_back({"run of 63", Runs(2, {{0x11, 63}, {0x12, 1}}), 2 * (2 + 1)});
  cases.push_back({"run of 64 bare tail", Runs(1, {{0x11, 64}}), 2 + 1});
  // The 64th pixel cannot stand bare here: a byte with both top bits set reads as a run count, so
  // 0xC5 needs a count byte in front of it.
  cases.push_back({"run of 64 high value", Runs(1, {{0xC5, 64}}), 2 + 2});
  // 126 is two full runs, 4 bytes. 128 is 63 + 63 + 2, which takes 6.
  cases.push_back({"runs of 126 and 128", Runs(1, {{0x00, 126}, {0x7F, 128}}), 4 + 6});
  cases.push_back({"single bytes at and above 0xC0", Runs(2, {{0xBF, 1}, {0xC0, 1}, {0xFF, 1}, {0xC1, 1}}),
                   2 * (1 + 2 + 2 + 2)});
  // The row is the pixel and its pad byte, two zeros, which cost two bytes either as one run or as
  // two bare bytes.
  cases.push_back({"width 1, pad byte joins a zero", Runs(3, {{0x00, 1}}), 3 * 2});
  cases.push_back({"width 1 high value", Runs(2, {{0xEE, 1}}), 2 * (2 + 1)});
  // 200 splits into 63 + 63 + 63 + 11 for 8 bytes, the next two runs take 2 each, and the zero pad
  // byte of the odd width takes 1.
  cases.push_back({"odd width 321", Runs(2, {{0x40, 200}, {0xD0, 63}, {0x40, 58}}), 2 * (8 + 2 + 2 + 1)});
  cases.push_back({"run of 65 zeros ends the row", Runs(1, {{0x05, 1}, {0x00, 65}}), 1 + 4});
  cases.push_back({"alternating", Make(7, 5, [](int x, int y) { return (x + y) % 2 ? 0xC3 : 0x3C; }), -1});
  cases.push_back({"noise 320x200", Make(320, 200,
                                         [](int x, int y) {
                                           // Unsigned arithmetic wraps, so the pattern is the same
                                           // on each run. Pixels whose hash passes the modulo 5
                                           // test are noise; the others form bands 37 pixels wide.
                                           const unsigned h = (x * 2654435761u) ^ (y * 40503u);
                                           return static_cast<uint8_t>((h >> 7) % 5 == 0 ? h : (x / 37) * 40);
                                         }),
                   -1});
  return cases;
}

TEST(PcxEncoder, SmallestEncodingDecodesBackForAwkwardRows) {
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.name);
    const auto file = pcxenc::EncodePcx(c.picture.View());
    ASSERT_TRUE(file.has_value());
    ExpectDecodesTo(*file, c.picture);
    const auto range = pcxenc::EncodedSizes(c.picture.View());
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(file->size(), range->smallest);
    // The largest file spends two bytes on each byte of each padded row, a run of one every time,
    // besides the 128 header bytes and the 769 of marker and palette.
    EXPECT_EQ(range->largest, 128 + 769 + 2u * pcxenc::BytesPerLine(c.picture.width) * c.picture.height);
    if (c.data_bytes >= 0) {
      EXPECT_EQ(static_cast<long>(file->size()) - 128 - 769, c.data_bytes);
    }
  }
}

TEST(PcxEncoder, HeaderCarriesResolutionAndFirstSixteenColours) {
  const Owned picture = Runs(3, {{1, 10}});
  const auto file = pcxenc::EncodePcx(picture.View(), {72, 96});
  ASSERT_TRUE(file.has_value());
  const pcxtest::Decoded d = pcxtest::ReadPcx(*file);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.dpi_x, 72);
  EXPECT_EQ(d.dpi_y, 96);
  // Header bytes 16 to 63 hold 16 colours of three bytes each, equal to the start of the full
  // palette.
  EXPECT_TRUE(std::equal(file->begin() + 16, file->begin() + 64, picture.palette.begin()));
}

TEST(PcxEncoder, ExactSizeAcrossTheReachableRange) {
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.name);
    const auto range = pcxenc::EncodedSizes(c.picture.View());
    ASSERT_TRUE(range.has_value());
    // Only a picture made wholly of bytes >= 0xC0 has sizes it cannot reach inside its range.
    bool all_high = true;
    for (uint8_t b : c.picture.pixels) all_high = all_high && b >= 0xC0;
    // An odd width adds a zero pad byte to each row. That byte can be written bare or as a run of
    // one, which gives the single-byte step that high values lack.
    all_high = all_high && c.picture.width % 2 == 0;
    EXPECT_EQ(range->every_size, !all_high);
    const std::size_t middle = (range->smallest + range->largest) / 2;
    for (std::size_t size : {range->smallest, range->smallest + 1, middle, middle + 1, range->largest - 1,
                             range->largest}) {
      SCOPED_TRACE(size);
      // With high values only, each code is a pair of bytes, so sizes move in steps of two from
      // the smallest.
      const bool reachable = !all_high || (size - range->smallest) % 2 == 0;
      const auto file = pcxenc::EncodePcxToSize(c.picture.View(), size);
      ASSERT_EQ(file.has_value(), reachable);
      if (!file) continue;
      EXPECT_EQ(file->size(), size);
      ExpectDecodesTo(*file, c.picture);
    }
    EXPECT_FALSE(pcxenc::EncodePcxToSize(c.picture.View(), range->smallest - 1).has_value());
    EXPECT_FALSE(pcxenc::EncodePcxToSize(c.picture.View(), range->largest + 1).has_value());
  }
}

TEST(PcxEncoder, OnlyEvenStepsWhenNoByteCanStandAlone) {
  const Owned picture = Runs(2, {{0xC0, 70}, {0xFF, 1}, {0xD3, 3}});
  const auto range = pcxenc::EncodedSizes(picture.View());
  ASSERT_TRUE(range.has_value());
  EXPECT_FALSE(range->every_size);
  // Per row, 70 splits into 63 + 7 for 4 bytes, and the runs of 1 and 3 take 2 each. Two rows make
  // 16, so the smallest file is 913 bytes.
  EXPECT_EQ(range->smallest, 128u + 769 + 2 * (4 + 2 + 2));
  for (std::size_t extra : {0u, 1u, 2u, 3u, 40u, 41u}) {
    SCOPED_TRACE(extra);
    const std::size_t size = range->smallest + extra;
    const auto file = pcxenc::EncodePcxToSize(picture.View(), size);
    EXPECT_EQ(pcxenc::SizeReachable(*range, size), extra % 2 == 0);
    ASSERT_EQ(file.has_value(), extra % 2 == 0);
    if (file) {
      EXPECT_EQ(file->size(), size);
      ExpectDecodesTo(*file, picture);
    }
  }
}

TEST(PcxEncoder, RandomPicturesAndSizes) {
  // The fixed seed gives the same pictures and sizes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    const uint16_t width = static_cast<uint16_t>(1 + random() % 200);
    const uint16_t height = static_cast<uint16_t>(1 + random() % 6);
    const int colours = 1 + static_cast<int>(random() % 4);
    std::vector<uint8_t> choice(colours);
    for (auto& c : choice) c = static_cast<uint8_t>(random());
    Owned picture{width, height, {}, TestPalette()};
    uint8_t current = choice[0];
    for (int i = 0; i < width * height; ++i) {
      // A new colour is drawn about once in 50 pixels, so many runs come near or pass the limit of
      // 63.
      if (random() % 50 == 0) current = choice[random() % colours];
      picture.pixels.push_back(current);
    }
    const auto range = pcxenc::EncodedSizes(picture.View());
    ASSERT_TRUE(range.has_value());
    // The + 1 lets the largest size be drawn too.
    std::size_t size = range->smallest + random() % (range->largest - range->smallest + 1);
    if (!pcxenc::SizeReachable(*range, size)) {
      // An unreachable size is an odd distance above the smallest, so one less is reachable and
      // still in range.
      --size;
    }
    SCOPED_TRACE(testing::Message() << width << "x" << height << " size " << size);
    const auto file = pcxenc::EncodePcxToSize(picture.View(), size);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size(), size);
    ExpectDecodesTo(*file, picture);
  }
}

TEST(PcxEncoder, RefusesPicturesItCannotWrite) {
  const std::vector<uint8_t> palette = TestPalette();
  const std::vector<uint8_t> short_palette(767, 0);
  const std::vector<uint8_t> pixels(12, 1);
  const std::vector<uint8_t> wide(32768, 1);
  // In order: no width, no height, 12 pixels where 16 are needed, a palette one byte short, then a
  // width and a height of 32768 with a matching pixel count, so that only the dimension is at
  // fault.
  const pcxenc::Picture cases[] = {
      {0, 12, pixels, palette},      {12, 0, pixels, palette},     {4, 4, pixels, palette},
      {4, 3, pixels, short_palette}, {32768, 1, wide, palette},    {1, 32768, wide, palette},
  };
  for (const pcxenc::Picture& picture : cases) {
    SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height);
    EXPECT_FALSE(pcxenc::EncodedSizes(picture).has_value());
    EXPECT_FALSE(pcxenc::EncodePcx(picture).has_value());
    EXPECT_FALSE(pcxenc::EncodePcxToSize(picture, 1000).has_value());
  }
  // The same pixels and palette with a matching 4 x 3 size are accepted, which shows that the
  // shared data did not cause the refusals.
  const pcxenc::Picture fine{4, 3, pixels, palette};
  EXPECT_TRUE(pcxenc::EncodePcx(fine).has_value());
}

}  // namespace
