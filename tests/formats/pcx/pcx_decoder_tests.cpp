// The decoder on small pictures made here: result codes, palette delivery, rows
// and runs, and the limits that keep every write inside the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "pcx_fixture.h"

using namespace pcxtest;

namespace {

constexpr size_t kGuard = 4096;
constexpr uint8_t kCanary = 0xA5;

// A destination with guard bytes on both sides, all set to the canary.
struct Guarded {
  Guarded() : bytes(kGuard + 64000 + kGuard, kCanary) {}
  uint8_t* dest() { return bytes.data() + kGuard; }
  uint8_t at(int x, int y) const { return bytes[kGuard + y * 320 + x]; }
  bool GuardsIntact() const {
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) { return b == kCanary; }) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) { return b == kCanary; });
  }
  std::vector<uint8_t> bytes;
};

uint16_t DecodeInto(Machine& m, const std::vector<uint8_t>& file, uint8_t* dest, uint8_t* palette) {
  auto d = std::make_unique<PcxDecoder>();
  d->block = ByteReader(file.data(), static_cast<uint32_t>(file.size()));
  uint16_t result = 0xFFFF;
  LoadPcx(m.s, *d, nullptr, dest, palette, true, result);
  return result;
}

Header Picture8(uint16_t width, uint16_t height) {
  Header h;
  h.xmax = static_cast<int16_t>(width - 1);
  h.ymax = static_cast<int16_t>(height - 1);
  h.bytes_per_line = width;
  return h;
}

// Short runs of every value, differing from row to row; encodes well below 64 KB.
std::vector<uint8_t> Pattern(uint16_t width, uint16_t height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) p[y * width + x] = static_cast<uint8_t>((x / 3 * 37 + y * 11) & 0xFF);
  return p;
}

TEST(PcxDecoder, RefusedKindsLeaveDestinationAndDacAlone) {
  struct Case {
    const char* what;
    uint8_t manufacturer, encoding, planes, bits;
    uint16_t result;
  };
  const Case cases[] = {
      {"16 colours, 4 planes of 1 bit", 10, 1, 4, 1, kPcxNot256Colour},
      {"CGA, 1 plane of 2 bits", 10, 1, 1, 2, kPcxNot256Colour},
      {"monochrome, 1 plane of 1 bit", 10, 1, 1, 1, kPcxNot256Colour},
      {"24-bit, 3 planes of 8 bits", 10, 1, 3, 8, kPcxUnknownHeader},
      {"4 planes of 2 bits", 10, 1, 4, 2, kPcxUnknownHeader},
      {"1 plane of 4 bits", 10, 1, 1, 4, kPcxUnknownHeader},
      {"0 planes", 10, 1, 0, 8, kPcxUnknownHeader},
      {"first byte not 10", 11, 1, 1, 8, kPcxUnknownHeader},
      {"encoding 0", 10, 0, 1, 8, kPcxUnknownHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.pc->vga.dac.fill(0x15);
    Header h = Picture8(640, 480);
    h.manufacturer = c.manufacturer;
    h.encoding = c.encoding;
    h.planes = c.planes;
    h.bits = c.bits;
    h.bytes_per_line = 80;
    const auto file = Build(h, std::vector<uint8_t>(4000, 0x11), TestPalette());
    Guarded g;
    std::vector<uint8_t> table(768, 0x2A);
    EXPECT_EQ(DecodeInto(m, file, g.dest(), table.data()), c.result);
    EXPECT_TRUE(std::all_of(g.bytes.begin(), g.bytes.end(), [](uint8_t b) { return b == kCanary; }));
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](uint8_t b) { return b == 0x2A; }));
    EXPECT_EQ(m.Dac(), std::vector<uint8_t>(768, 0x15));
  }
}

TEST(PcxDecoder, PlainPictureAndPaletteGoWhereTheEntryPointSays) {
  const uint16_t w = 320, h = 200;
  const auto pixels = Pattern(w, h);
  const auto palette = TestPalette(9);
  const auto file = Build(Picture8(w, h), EncodeRows(pixels, w, h, w), palette);
  ASSERT_LT(file.size(), 65536u);

  {  // to the screen, palette to the DAC
    Machine m;
    ASSERT_EQ(LoadPcxMemory(m.s, file.data(), static_cast<uint16_t>(file.size())), kPcxOk);
    EXPECT_EQ(m.Screen(), pixels);
    EXPECT_EQ(m.Dac(), Divided(palette));
  }
  {  // to the back buffer, palette to the caller's table, DAC untouched
    Machine m;
    const auto dac = m.Dac();
    std::vector<uint8_t> table(768, 0);
    ASSERT_EQ(LoadPcxMemoryBack(m.s, file.data(), static_cast<uint16_t>(file.size()), table.data()), kPcxOk);
    EXPECT_EQ(m.Back(), pixels);
    EXPECT_EQ(table, Divided(palette));
    EXPECT_EQ(m.Dac(), dac);
    EXPECT_EQ(m.Screen(), std::vector<uint8_t>(64000, 0));
  }
  {  // back buffer destination with a nil table: the DAC takes the palette
    Machine m;
    EXPECT_EQ(DecodeInto(m, file, m.s.gfx.back, nullptr), kPcxOk);
    EXPECT_EQ(m.Dac(), Divided(palette));
  }
}

TEST(PcxDecoder, NilDestinationDeliversOnlyThePalette) {
  const auto palette = TestPalette(5);
  const auto file = Build(Picture8(320, 200), EncodeRows(Pattern(320, 200), 320, 200, 320), palette);
  Machine m;
  std::vector<uint8_t> table(768, 0);
  EXPECT_EQ(DecodeInto(m, file, nullptr, table.data()), kPcxOk);
  EXPECT_EQ(table, Divided(palette));
  EXPECT_EQ(m.Back(), std::vector<uint8_t>(64000, 0));
  EXPECT_EQ(m.Screen(), std::vector<uint8_t>(64000, 0));
  EXPECT_EQ(DecodeInto(m, file, nullptr, nullptr), kPcxOk);
  EXPECT_EQ(m.Dac(), Divided(palette));
}

TEST(PcxDecoder, PaletteIsKeptWithoutAReadableTrailer) {
  const uint16_t w = 16, h = 4;
  const auto pixels = Pattern(w, h);
  const auto data = EncodeRows(pixels, w, h, w);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  Header v4 = Picture8(w, h);
  v4.version = 4;
  const Case cases[] = {
      {"version 4 with a trailer", Build(v4, data, TestPalette())},
      {"version 5, marker missing", Build(Picture8(w, h), data, TestPalette(), 0x0B)},
      {"version 5, no trailer at all", Build(Picture8(w, h), data)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool to_table : {false, true}) {
      Machine m;
      m.pc->vga.dac.fill(0x21);
      Guarded g;
      std::vector<uint8_t> table(768, 0x2A);
      EXPECT_EQ(DecodeInto(m, c.file, g.dest(), to_table ? table.data() : nullptr), kPcxOk);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(g.at(x, y), pixels[y * w + x]) << x << "," << y;
      EXPECT_EQ(m.Dac(), std::vector<uint8_t>(768, 0x21));
      EXPECT_EQ(table, std::vector<uint8_t>(768, 0x2A));
    }
  }
}

TEST(PcxDecoder, RunsCarryAcrossRowEndsAndCountZeroWritesNothing) {
  Header h = Picture8(4, 3);
  // Row 0: a run of 6 sevens, 4 in row 0 and 2 carried into row 1; row 1 then
  // two literals; a count-0 run (C0 55) that writes nothing; row 2 literals.
  const std::vector<uint8_t> data = {0xC6, 0x07, 0x01, 0x02, 0xC0, 0x55, 0x03, 0x04, 0xC1, 0xC9, 0x05};
  Machine m;
  Guarded g;
  ASSERT_EQ(DecodeInto(m, Build(h, data, TestPalette()), g.dest(), nullptr), kPcxOk);
  const uint8_t want[3][4] = {{7, 7, 7, 7}, {7, 7, 1, 2}, {3, 4, 0xC9, 5}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(g.at(x, y), want[y][x]) << x << "," << y;
  // The run is written whole into row 0 (within its 320 bytes) before it is
  // carried; columns past that keep what they held.
  EXPECT_EQ(g.at(4, 0), 7);
  EXPECT_EQ(g.at(5, 0), 7);
  EXPECT_EQ(g.at(6, 0), kCanary);
  EXPECT_EQ(g.at(0, 3), kCanary);
  EXPECT_TRUE(g.GuardsIntact());
}

TEST(PcxDecoder, RunLongerThanARowSpillsOverSeveralRows) {
  // Rows of 2 bytes: a run of 7 fills rows 0..2 and one byte of row 3.
  Header h = Picture8(2, 5);
  const std::vector<uint8_t> data = {0xC7, 0x09, 0x08, 0x01, 0x02, 0x03};
  Machine m;
  Guarded g;
  ASSERT_EQ(DecodeInto(m, Build(h, data), g.dest(), nullptr), kPcxOk);
  // The carry fills the start of a row even past its length, as a run does.
  EXPECT_EQ(g.at(0, 0), 9);
  EXPECT_EQ(g.at(1, 2), 9);
  EXPECT_EQ(g.at(0, 3), 9);
  EXPECT_EQ(g.at(1, 3), 8);
  EXPECT_EQ(g.at(0, 4), 1);
  EXPECT_EQ(g.at(1, 4), 2);
  EXPECT_TRUE(g.GuardsIntact());
}

TEST(PcxDecoder, OverTallAndOverWidePicturesShowTheirTopLeft) {
  struct Case {
    const char* what;
    uint16_t width, height;
    int16_t ymin;
  };
  const Case cases[] = {
      {"300 rows", 320, 300, 0},
      {"400 columns", 400, 200, 0},
      {"odd 401 columns by 230 rows", 401, 230, 0},
      {"rows from -5", 320, 210, -5},
      {"rows from 190", 320, 30, 190},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pixels = Pattern(c.width, c.height);
    Header h = Picture8(c.width, c.height);
    h.ymin = c.ymin;
    h.ymax = static_cast<int16_t>(c.ymin + c.height - 1);
    const auto data = EncodeRows(pixels, c.width, c.height, c.width);
    Machine m;
    Guarded g;
    ASSERT_EQ(DecodeInto(m, Build(h, data, TestPalette()), g.dest(), nullptr), kPcxOk);
    for (int y = 0; y < 200; ++y) {
      const int src = y - c.ymin;
      for (int x = 0; x < 320; ++x) {
        const uint8_t want = (src >= 0 && src < c.height && src < 200 && x < c.width)
                                 ? pixels[static_cast<size_t>(src) * c.width + x]
                                 : kCanary;
        ASSERT_EQ(g.at(x, y), want) << x << "," << y;
      }
    }
    EXPECT_TRUE(g.GuardsIntact());
  }
}

TEST(PcxDecoder, TruncatedAndHostileBlocksStayInBoundsAndEnd) {
  Header wide = Picture8(320, 200);
  wide.bytes_per_line = 0xFFFF;
  Header zero = Picture8(320, 200);
  zero.bytes_per_line = 0;
  Header tall = Picture8(320, 200);
  tall.ymin = -32768;
  tall.ymax = 32767;
  Header top = Picture8(320, 200);
  top.ymin = 32767;
  top.ymax = 32767;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint16_t result;
  };
  const Case cases[] = {
      {"header only", Build(Picture8(320, 200), {}), kPcxOk},
      {"block shorter than the header", std::vector<uint8_t>{10, 5, 1, 8, 0, 0}, kPcxUnknownHeader},
      {"empty block", {}, kPcxUnknownHeader},
      {"one run, then the end", Build(Picture8(320, 200), {0xFF, 0x33}), kPcxOk},
      // Without a stop, the stale buffer of count-0 runs would be read for ever.
      {"count-0 runs to the end", Build(Picture8(320, 200), std::vector<uint8_t>(4096, 0xC0)), kPcxOk},
      {"count-0 runs, odd end", Build(Picture8(320, 200), std::vector<uint8_t>(5001, 0xC0)), kPcxOk},
      {"65535 bytes per line", Build(wide, std::vector<uint8_t>(3000, 0xFF)), kPcxOk},
      // Billions of steps to fill rows this wide a byte per pass: stopped early.
      {"65535 bytes per line, count-0 runs and one literal", Build(wide, [] {
         std::vector<uint8_t> d{0x01};
         for (int i = 0; i < 2047; ++i) d.insert(d.end(), {0xC0, 0x00});
         d.push_back(0x01);
         return d;
       }()), kPcxOk},
      {"0 bytes per line", Build(zero, {0xFF, 0x01}), kPcxOk},
      {"rows -32768..32767", Build(tall, std::vector<uint8_t>(9000, 0xFE)), kPcxOk},
      {"rows from 32767", Build(top, std::vector<uint8_t>(900, 0xFE)), kPcxOk},
      {"marker as the very last byte", Build(Picture8(320, 200), {0xFF}, {}), kPcxOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Guarded g;
    std::vector<uint8_t> table(768, 0);
    EXPECT_EQ(DecodeInto(m, c.file, g.dest(), table.data()), c.result);
    EXPECT_TRUE(g.GuardsIntact());
  }
}

// A source that ends early leaves the rest to the stale buffer, read round
// and round. A buffer of count-0 runs alone never moves, and decoding stops;
// one of mostly count-0 runs with a few literal bytes moves a little on every
// pass and fills the whole picture, as the rules say.
TEST(PcxDecoder, StaleBufferOfCountZeroRunsStopsOnlyWhenNothingMoves) {
  Header v3 = Picture8(320, 200);
  v3.version = 3;
  std::vector<uint8_t> data;
  for (int i = 0; i < 2032; ++i) data.insert(data.end(), {0xC0, 0x07});
  for (int k = 0; k < 32; ++k) data.insert(data.begin() + 125 * k + 1, static_cast<uint8_t>(0x10 + k));
  ASSERT_EQ(data.size(), kPcxBufferSize);
  // The decoder's rules over the endless repetition of those 4096 bytes.
  std::vector<uint8_t> want(64000);
  size_t at = 0, i = 0;
  auto next = [&] {
    const uint8_t b = data[i];
    i = (i + 1) % data.size();
    return b;
  };
  while (at < want.size()) {
    const uint8_t b = next();
    if (b >= 0xC0) {
      const uint8_t v = next();
      for (int k = 0; k < (b & 0x3F) && at < want.size(); ++k) want[at++] = v;
    } else {
      want[at++] = b;
    }
  }
  {
    Machine m;
    Guarded g;
    EXPECT_EQ(DecodeInto(m, Build(v3, data), g.dest(), nullptr), kPcxOk);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), g.dest())) << "the whole picture comes from the stale buffer";
    EXPECT_TRUE(g.GuardsIntact());
  }
  for (size_t size : {size_t{4096}, size_t{5001}}) {
    SCOPED_TRACE(size);
    Machine m;
    Guarded g;
    EXPECT_EQ(DecodeInto(m, Build(v3, std::vector<uint8_t>(size, 0xC0)), g.dest(), nullptr), kPcxOk);
    EXPECT_TRUE(g.GuardsIntact());
  }
}

TEST(PcxDecoder, FileSourceMatchesMemoryAndReportsFileFailures) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mvx_pcx_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto pixels = Pattern(320, 200);
  const auto palette = TestPalette(77);
  const auto good = Build(Picture8(320, 200), EncodeRows(pixels, 320, 200, 320), palette);
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  write("GOOD.PCX", good);
  write("SHORT.PCX", std::vector<uint8_t>(good.begin(), good.begin() + 100));
  // Version 5 and too short to hold a trailer: the seek before the file's start fails.
  write("TINY.PCX", Build(Picture8(4, 2), {1, 2, 3, 4, 5, 6, 7, 8}));
  write("CGA.PCX", [] {
    Header h = Picture8(320, 200);
    h.bits = 2;
    return Build(h, {0, 0});
  }());

  MachineConfig config;
  config.drives = {{'C', dir.string()}};
  {
    Machine m(config);
    const uint32_t free_before = MaxAvail(*m.pc);
    std::vector<uint8_t> table(768, 0);
    EXPECT_EQ(LoadPcxFileBack(m.s, Pascal("C:\\GOOD.PCX").data(), table.data()), kPcxOk);
    EXPECT_EQ(m.Back(), pixels);
    EXPECT_EQ(table, Divided(palette));
    EXPECT_EQ(MaxAvail(*m.pc), free_before);   // the decoder gives its state back
    EXPECT_EQ(LoadPcxFileBack(m.s, Pascal("good.pcx").data(), table.data()), kPcxOk);
  }
  struct Case {
    const char* name;
    uint16_t result;
  };
  const Case cases[] = {
      {"C:\\NONE.PCX", kPcxOpenFailed},
      {"", kPcxOpenFailed},
      {"C:\\SHORT.PCX", kPcxReadFailed},
      {"C:\\TINY.PCX", kPcxReadFailed},
      {"C:\\CGA.PCX", kPcxNot256Colour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(config);
    std::vector<uint8_t> table(768, 0x2A);
    EXPECT_EQ(LoadPcxFileBack(m.s, Pascal(c.name).data(), table.data()), c.result);
    EXPECT_EQ(table, std::vector<uint8_t>(768, 0x2A));
  }
  {  // the tiny file is still decoded from byte 128
    Machine m(config);
    std::vector<uint8_t> table(768, 0);
    LoadPcxFileBack(m.s, Pascal("C:\\TINY.PCX").data(), table.data());
    EXPECT_EQ(m.Back()[0], 1);
    EXPECT_EQ(m.Back()[323], 8);
  }
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The rows as the decoder's rules read, one byte at a time, from a stream long
// enough that it never runs out: the reference for the decoder's quick paths.
std::vector<uint8_t> ReferenceRows(const std::vector<uint8_t>& data, uint32_t total, int rows) {
  std::vector<uint8_t> out(64000, kCanary);
  size_t at = 0;
  uint32_t carry = 0;
  uint8_t current = 0;
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = out.data() + y * 320;
    auto put = [&](uint32_t x, uint32_t n) {
      for (uint32_t i = x; i < x + n && i < 320; ++i) row[i] = current;
    };
    uint32_t position = carry;
    put(0, carry);
    while (position < total) {
      const uint8_t b = data.at(at++);
      if (b >= 0xC0) {
        current = data.at(at++);
        put(position, b & 0x3F);
        position += b & 0x3F;
      } else {
        current = b;
        put(position, 1);
        ++position;
      }
    }
    carry = position - total;
  }
  return out;
}

struct StreamCase {
  const char* name;
  uint16_t bytes_per_line;
  int high_share;   // of 16 tokens, how many are runs or bytes of C0h and above
};

class PcxStream : public ::testing::TestWithParam<StreamCase> {};

// Tokens of every kind at every offset of the read buffer: literals, runs of
// 0 to 63 whose values are C0h and above too, stretches of marker bytes long
// and short, runs past the row's end. The decoder must read them exactly as
// the byte-at-a-time rules do.
TEST_P(PcxStream, QuickPathsDecodeAsTheByteRulesRead) {
  const StreamCase c = GetParam();
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::vector<uint8_t> data;
  while (data.size() < 200u * c.bytes_per_line * 2 + 8192) {
    if (static_cast<int>(next(16)) < c.high_share) {
      const uint32_t kind = next(4);
      const uint32_t count = kind == 0 ? 1 : kind == 1 ? next(4) : next(64);   // runs of 1 are the usual escapes
      data.push_back(static_cast<uint8_t>(0xC0 | count));
      data.push_back(static_cast<uint8_t>(next(2) ? 0xC0 + next(64) : next(256)));
    } else {
      data.push_back(static_cast<uint8_t>(next(0xC0)));
    }
  }
  Header h = Picture8(c.bytes_per_line, 200);
  Machine m;
  Guarded g;
  ASSERT_EQ(DecodeInto(m, Build(h, data), g.dest(), nullptr), kPcxOk);
  const std::vector<uint8_t> want = ReferenceRows(data, c.bytes_per_line, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(g.at(x, y), want[y * 320 + x]) << x << "," << y;
  EXPECT_TRUE(g.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PcxStream,
    ::testing::Values(StreamCase{"PhotoLike", 320, 5}, StreamCase{"MostlyMarkers", 320, 15},
                      StreamCase{"AllMarkers", 320, 16}, StreamCase{"NoMarkers", 320, 0},
                      StreamCase{"Narrow", 100, 8}, StreamCase{"OddWidth", 321, 8},
                      StreamCase{"Wide", 700, 8}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
