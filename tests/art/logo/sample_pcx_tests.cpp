/*
 * Decodes the sample picture at the path in MVX_SAMPLE_PCX and checks its format, size, variety of
 * colours and palette.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "tools/pcxenc/pcx_reader.h"

namespace {

TEST(SamplePicture, IsA256ColourPictureTheViewerCanShow) {
  std::ifstream in(MVX_SAMPLE_PCX, std::ios::binary);
  ASSERT_TRUE(in) << MVX_SAMPLE_PCX;
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const pcxtest::Decoded d = pcxtest::ReadPcx(file);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.version, 5);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 200);
  EXPECT_EQ(d.bytes_per_line, 320);
  // A gradient over many registers, each of them a colour the DAC can hold.
  const std::set<uint8_t> used(d.pixels.begin(), d.pixels.end());
  EXPECT_GT(used.size(), 150u);
  // The DAC takes 6 bits per component, so only multiples of 4 survive a shift right by two
  // without loss.
  for (uint8_t c : d.palette) EXPECT_EQ(c % 4, 0);
}

}  // namespace
