// A memory source that runs out leaves the rest of the picture to its stale
// read buffer, read round and round. The decoder takes much of that at once;
// here its rules are followed a byte at a time with nothing skipped, and the
// decoder must agree on sources of every shape: the pixels, the result and
// the virtual time of the rows it stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pcx_fixture.h"

using namespace pcxtest;

namespace {

constexpr uint8_t kCanary = 0x5A;

struct ByTheRules {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64000, kCanary);
  uint32_t stored = 0;   // bytes of rows inside the picture that were decoded
};

ByTheRules Follow(const std::vector<uint8_t>& file) {
  const auto le16 = [&](size_t at) { return static_cast<uint16_t>(file[at] | file[at + 1] << 8); };
  const int32_t first = static_cast<int16_t>(le16(6));
  const int32_t last = std::min<int32_t>(first + 199, static_cast<int16_t>(le16(10)));
  const uint32_t total = le16(66);
  uint8_t buffer[4096] = {};
  size_t at = 4096, source = 128;
  bool exhausted = false, moved = false, stopped = false;
  uint32_t idle_passes = 0, takes = 0, carry = 0;
  uint8_t current = 0;
  const auto take = [&] {
    if (at >= 4096) {
      at = 0;
      if (exhausted) {
        idle_passes = moved ? 0 : idle_passes + 1;
        moved = false;
      }
      const size_t got = std::min<size_t>(4096, file.size() - source);
      std::copy(file.begin() + static_cast<std::ptrdiff_t>(source), file.begin() + static_cast<std::ptrdiff_t>(source + got),
                buffer);
      source += got;
      if (got < 4096) exhausted = true;
    }
    return buffer[at++];
  };
  ByTheRules out;
  for (int32_t y = first; y <= last && !stopped; ++y) {
    uint8_t* row = y >= 0 && y < 200 ? out.pixels.data() + y * 320 : nullptr;
    uint32_t position = carry;
    const auto put = [&](uint32_t from, uint32_t n) {
      for (uint32_t x = from; row != nullptr && x < from + n && x < 320; ++x) row[x] = current;
    };
    put(0, carry);
    while (position < total) {
      const uint8_t b = take();
      uint32_t count = 1;
      if (b >= 0xC0) {
        count = b & 0x3F;
        current = take();
      } else {
        current = b;
      }
      put(position, count);
      position += count;
      if (count != 0) {
        moved = true;
      } else if (exhausted && (idle_passes >= 2 || ++takes >= (1u << 23))) {
        stopped = true;
        break;
      }
    }
    if (row != nullptr) out.stored += 320;
    carry = std::min<uint32_t>(position >= total ? position - total : 0, 0xFFFF);
  }
  return out;
}

struct StaleCase {
  std::string name;
  std::vector<uint8_t> body;   // the bytes after the header
  uint16_t bytes_per_line;
  int16_t ymin, ymax;
};

std::vector<uint8_t> Repeat(std::initializer_list<uint8_t> piece, size_t times) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < times; ++i) v.insert(v.end(), piece);
  return v;
}

std::vector<uint8_t> Literals(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16) % 0xC0;
  return v;
}

// Count-0 runs with a literal every `every` bytes (as a hostile file has them).
std::vector<uint8_t> IdleWithLiterals(size_t n, size_t every) {
  std::vector<uint8_t> v = Repeat({0xC0, 0x07}, n / 2);
  for (size_t i = 1; i < v.size(); i += every) v[i - 1] = static_cast<uint8_t>(0x10 + i % 32), v[i] = 0x07;
  v.resize(n);
  return v;
}

// Tokens of every kind, with the count-0 runs `zero_share` in 16 of them.
std::vector<uint8_t> Mixed(size_t n, uint32_t seed, uint32_t zero_share) {
  auto next = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % m;
  };
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const uint32_t kind = next(16);
    if (kind < zero_share) v.insert(v.end(), {0xC0, static_cast<uint8_t>(next(256))});
    else if (kind < zero_share + 4) v.insert(v.end(), {static_cast<uint8_t>(0xC1 + next(63)), static_cast<uint8_t>(next(256))});
    else v.push_back(static_cast<uint8_t>(next(0xC0)));
  }
  v.resize(n);
  return v;
}

// Two reads, the second short: the first buffer ends in a chain of markers
// from byte n on, and the second's new bytes (200) begin the chain a byte
// later, so that the passes over the stale buffer start on the other byte
// than the last read did (n odd: that read begins with a carried run).
std::vector<uint8_t> ShiftedChain(size_t n) {
  std::vector<uint8_t> v = Literals(n, 20);
  while (v.size() < 4096) v.push_back(v.size() % 2 != 0 ? 0xC5 : 0xC3);
  const std::vector<uint8_t> more = Literals(n + 1, 21);
  v.insert(v.end(), more.begin(), more.end());
  while (v.size() < 4096 + 200) v.push_back(v.size() % 2 != 0 ? 0xC5 : 0xC3);
  return v;
}

std::vector<StaleCase> Cases() {
  std::vector<StaleCase> c = {
      {"NothingAfterTheHeader", {}, 65535, 0, 199},
      {"ShortLiteralsWideRows", Literals(1000, 1), 65535, 0, 199},
      {"ShortLiteralsPlainRows", Literals(1000, 2), 320, 0, 199},
      {"LongRunsWideRows", Repeat({0xFF, 0x21}, 1500), 65535, 0, 199},
      {"RunsAndLiteralsPastOneBuffer", Mixed(5000, 3, 0), 65535, 0, 199},
      {"ExactlyOneBuffer", Mixed(4096, 4, 0), 4097, 0, 199},
      {"ExactlyTwoBuffers", Mixed(8192, 5, 0), 40000, 0, 199},
      // A marker as the buffer's last byte: passes after the first start on the odd byte.
      {"MarkerAtTheBufferEnd", [] { auto v = Literals(4096, 6); v[4095] = 0xE0; return v; }(), 65535, 0, 199},
      {"CountZeroMarkerAtTheBufferEnd", [] { auto v = Literals(4096, 19); v[4095] = 0xC0; return v; }(), 65535, 0, 199},
      {"MarkerAtTheBufferEndPlainRows", [] { auto v = Literals(4096, 7); v[4095] = 0xC9; return v; }(), 320, 0, 199},
      // All markers: the passes on the even and the odd bytes never meet.
      {"AllMarkers", Repeat({0xC3, 0xC5}, 2048), 65535, 0, 199},
      {"AllMarkersOddStart", [] { auto v = Repeat({0xC3, 0xC5}, 2100); v.insert(v.begin(), 0x01); return v; }(), 5000, 0, 199},
      {"IdleRunsFewLiteralsPlainRows", IdleWithLiterals(4096, 125), 320, 0, 199},
      {"IdleRunsFewLiteralsWideRows", IdleWithLiterals(4096, 125), 65535, 0, 199},
      {"IdleRunsFewLiteralsNarrowRows", IdleWithLiterals(9000, 301), 100, 0, 199},
      {"IdleRunsOneLiteral", [] { auto v = Repeat({0xC0, 0x00}, 2048); v[0] = 0x01; v[1] = 0x03; return v; }(), 65535, 0, 199},
      // The idle limit reached inside the stored part of a row, some rows down.
      {"IdleRunsOneLiteralPlainRows", [] { auto v = Repeat({0xC0, 0x00}, 2048); v[0] = 0x01; v[1] = 0x03; return v; }(), 320, 0, 199},
      {"IdleRunsOnly", Repeat({0xC0, 0x09}, 2048), 320, 0, 199},
      // Past a buffer, the stale one ends in a count-0 marker: the passes on the
      // odd byte begin with its run and the count-0 runs after it.
      {"IdleRunsOddLiteralsPastABuffer",
       [] {
         std::vector<uint8_t> v = {0xC0, 0x07};
         for (int i = 0; i < 30; ++i) {
           v.push_back(0x21);
           const auto idle = Repeat({0xC0, 0x07}, 100);
           v.insert(v.end(), idle.begin(), idle.end());
         }
         v.resize(6030);
         return v;
       }(),
       320, 0, 199},
      // Rows of 320 once the stale passes start on the other byte than the last read.
      {"LastReadCarriedPlainRows", ShiftedChain(101), 320, 0, 199},
      {"LastReadEvenPassesOddPlainRows", ShiftedChain(100), 320, 0, 199},
      {"IdleRunsOnlyOddLength", Repeat({0xC0}, 5001), 65535, 0, 199},
      {"MostlyIdleRuns", Mixed(6000, 8, 12), 65535, 0, 199},
      {"RowsAboveThePicture", Mixed(3000, 9, 2), 65535, -150, 100},
      {"AllRowsOutside", Mixed(3000, 10, 2), 65535, -32768, 32767},
      {"RowsBelowThePicture", Mixed(3000, 11, 2), 700, 150, 400},
      // The count-0 runs of the rows above count towards the idle limit, reached some rows down.
      {"IdleRunsRowsAboveThePicture", IdleWithLiterals(4096, 125), 2000, -50, 149},
      {"OneByteRows", Mixed(2000, 12, 2), 1, 0, 199},
      {"ZeroByteRows", Mixed(2000, 13, 2), 0, 0, 199},
      {"JustWiderThanTheScreen", Mixed(2000, 14, 1), 321, 0, 199},
      {"JustNarrowerThanTheScreen", Mixed(2000, 15, 1), 319, 0, 199},
      // Rows that end exactly where a pass over the buffer ends.
      {"RowsOfEightPasses", Literals(4096, 16), 32768, 0, 199},
      {"RowsOfOnePass", Literals(4096, 17), 4096, 0, 199},
      {"RowsOfOnePassOddStart", Literals(4097, 18), 4096, 0, 199},
      {"RowsOfHalfAPass", Repeat({0xC2, 0x44}, 2048), 2048, 0, 199},
  };
  // And random ones: sizes, shares of count-0 runs, widths and first rows.
  const uint16_t widths[] = {1, 37, 320, 321, 640, 4097, 65535};
  const int16_t firsts[] = {-300, -5, 0, 3, 150};
  uint32_t seed = 99;
  auto next = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % m;
  };
  for (int i = 0; i < 24; ++i) {
    const uint16_t width = widths[next(7)];
    const int16_t ymin = firsts[next(5)];
    c.push_back({"Random" + std::to_string(i), Mixed(next(10000), next(1u << 30), next(14)), width, ymin,
                 static_cast<int16_t>(ymin + 199)});
  }
  return c;
}

class PcxStale : public ::testing::TestWithParam<StaleCase> {};

// The case's picture: no palette trailer to look for.
std::vector<uint8_t> StaleFile(const StaleCase& c) {
  Header h;
  h.version = 3;
  h.ymin = c.ymin;
  h.ymax = c.ymax;
  h.xmax = 319;
  h.bytes_per_line = c.bytes_per_line;
  return Build(h, c.body);
}

void ExpectRows(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& want) {
  for (int y = 0; y < 200; ++y)
    ASSERT_TRUE(std::equal(pixels.begin() + y * 320, pixels.begin() + y * 320 + 320, want.begin() + y * 320))
        << "row " << y;
}

TEST_P(PcxStale, DecodesAsTheRulesReadByteByByte) {
  const std::vector<uint8_t> file = StaleFile(GetParam());
  const ByTheRules want = Follow(file);

  Machine m;
  std::vector<uint8_t> pixels(64000, kCanary), table(768, 0);
  const uint64_t start = m.pc->now;
  auto d = std::make_unique<PcxDecoder>();
  d->block = ByteReader(file.data(), static_cast<uint32_t>(file.size()));
  uint16_t result = 0xFFFF;
  LoadPcx(m.s, *d, nullptr, pixels.data(), table.data(), true, result);
  const uint64_t took = m.pc->now - start;
  EXPECT_EQ(result, kPcxOk);
  ASSERT_NO_FATAL_FAILURE(ExpectRows(pixels, want.pixels));

  // The decode costs the rows it stored, and nothing else here.
  Machine same;
  const uint64_t same_start = same.pc->now;
  ChargeWork(*same.pc, Work::MemoryBytes, want.stored);
  EXPECT_EQ(took, same.pc->now - same_start) << "virtual time: " << want.stored << " stored bytes by the rules";
}

// The same sources as a file: its reads past the end leave the buffer stale
// too, with no tables to take it (those are for memory), and the count-0 runs
// go the usual way up to the idle limit. The pixels must agree with the rules.
TEST_P(PcxStale, FromAFileDecodesAsTheRulesRead) {
  const std::vector<uint8_t> file = StaleFile(GetParam());
  const ByTheRules want = Follow(file);

  MachineConfig config = Rig::Default();
  config.drives = {{'C', "/nonexistent/mvx-no-such-folder"}};
  Machine m(config);
  m.pc->dos.memory_files.push_back({"C:\\STALE.PCX", file.data(), static_cast<uint32_t>(file.size())});
  std::vector<uint8_t> pixels(64000, kCanary), table(768, 0);
  auto d = std::make_unique<PcxDecoder>();
  uint16_t result = 0xFFFF;
  LoadPcx(m.s, *d, Pascal("C:\\STALE.PCX").data(), pixels.data(), table.data(), false, result);
  EXPECT_EQ(result, kPcxOk);
  ASSERT_NO_FATAL_FAILURE(ExpectRows(pixels, want.pixels));
}

INSTANTIATE_TEST_SUITE_P(Sources, PcxStale, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StaleCase>& i) { return i.param.name; });

}  // namespace
