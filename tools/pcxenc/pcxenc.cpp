#include "tools/pcxenc/pcxenc.h"

#include <algorithm>
#include <cstdio>

namespace pcxenc {
namespace {

constexpr uint8_t kRunFlag = 0xC0;
constexpr uint32_t kLongestRun = 63;

// A maximal stretch of equal bytes within one row, and the number of file bytes chosen
// for it.
struct Segment {
  uint8_t value;
  uint32_t length;
  std::size_t cost;
};

bool CanWriteBare(uint8_t value) { return value < kRunFlag; }

std::size_t SmallestCost(uint8_t value, uint32_t length) {
  const uint32_t full = length / kLongestRun;
  const uint32_t rest = length % kLongestRun;
  std::size_t cost = 2 * std::size_t{full};
  if (rest == 1 && CanWriteBare(value)) {
    cost += 1;
  } else if (rest != 0) {
    cost += 2;
  }
  return cost;
}

// Every byte as a run of one.
std::size_t LargestCost(uint32_t length) { return 2 * std::size_t{length}; }

bool Valid(const Picture& picture) {
  return picture.width >= 1 && picture.width <= kMaxSide && picture.height >= 1 &&
         picture.height <= kMaxSide &&
         picture.pixels.size() == std::size_t{picture.width} * picture.height &&
         picture.palette.size() == 768;
}

std::vector<Segment> Segments(const Picture& picture) {
  std::vector<Segment> segments;
  const uint16_t line = BytesPerLine(picture.width);
  std::vector<uint8_t> row(line, 0);
  for (uint16_t y = 0; y < picture.height; ++y) {
    std::copy_n(picture.pixels.begin() + std::size_t{y} * picture.width, picture.width, row.begin());
    uint32_t start = 0;
    while (start < line) {
      uint32_t end = start + 1;
      while (end < line && row[end] == row[start]) ++end;
      segments.push_back({row[start], end - start, SmallestCost(row[start], end - start)});
      start = end;
    }
  }
  return segments;
}

void PutLe16(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> Header(const Picture& picture, const Options& options) {
  std::vector<uint8_t> out(kHeaderSize, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version: a 256-colour palette follows the pixels
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel
  PutLe16(out, 8, static_cast<uint16_t>(picture.width - 1));
  PutLe16(out, 10, static_cast<uint16_t>(picture.height - 1));
  PutLe16(out, 12, options.dpi_x);
  PutLe16(out, 14, options.dpi_y);
  // The 16-colour header palette: the first 16 colours, for readers that look there.
  std::copy_n(picture.palette.begin(), 48, out.begin() + 16);
  out[65] = 1;  // planes
  PutLe16(out, 66, BytesPerLine(picture.width));
  PutLe16(out, 68, 1);  // palette kind: colour
  return out;
}

// Writes `length` bytes of `value` in exactly `cost` file bytes: `bare` single bytes and
// runs sharing the rest as evenly as possible.  The cost lies within the segment's range.
void EncodeSegment(const Segment& segment, std::vector<uint8_t>& out) {
  const uint32_t length = segment.length;
  const std::size_t cost = segment.cost;
  uint32_t bare = 0;
  std::size_t runs = 0;
  bool found = false;
  const uint32_t most_bare = CanWriteBare(segment.value) ? length : 0;
  for (bare = static_cast<uint32_t>(cost % 2); bare <= most_bare && bare <= cost; bare += 2) {
    const uint32_t in_runs = length - bare;
    runs = (cost - bare) / 2;
    const std::size_t fewest = (in_runs + kLongestRun - 1) / kLongestRun;
    if (in_runs == 0 ? runs == 0 : (runs >= fewest && runs <= in_runs)) {
      found = true;
      break;
    }
  }
  if (!found) return;  // cannot happen for a cost within the range
  const uint32_t in_runs = length - bare;
  for (std::size_t i = 0; i < runs; ++i) {
    const std::size_t run = in_runs / runs + (i < in_runs % runs ? 1 : 0);
    out.push_back(static_cast<uint8_t>(kRunFlag | run));
    out.push_back(segment.value);
  }
  out.insert(out.end(), bare, segment.value);
}

std::vector<uint8_t> Assemble(const Picture& picture, const Options& options,
                              const std::vector<Segment>& segments) {
  std::vector<uint8_t> out = Header(picture, options);
  for (const Segment& segment : segments) EncodeSegment(segment, out);
  out.push_back(12);
  out.insert(out.end(), picture.palette.begin(), picture.palette.end());
  return out;
}

}  // namespace

uint16_t BytesPerLine(uint16_t width) { return static_cast<uint16_t>(width + (width & 1)); }

std::optional<SizeRange> EncodedSizes(const Picture& picture) {
  if (!Valid(picture)) return std::nullopt;
  SizeRange range;
  range.smallest = kHeaderSize + kTrailerSize;
  range.largest = kHeaderSize + kTrailerSize;
  for (const Segment& segment : Segments(picture)) {
    range.smallest += segment.cost;
    range.largest += LargestCost(segment.length);
    if (CanWriteBare(segment.value)) range.every_size = true;
  }
  return range;
}

bool SizeReachable(const SizeRange& range, std::size_t size) {
  if (size < range.smallest || size > range.largest) return false;
  return range.every_size || (size - range.smallest) % 2 == 0;
}

std::optional<std::vector<uint8_t>> EncodePcx(const Picture& picture, const Options& options) {
  if (!Valid(picture)) return std::nullopt;
  return Assemble(picture, options, Segments(picture));
}

std::optional<std::vector<uint8_t>> EncodePcxToSize(const Picture& picture, std::size_t size,
                                                    const Options& options) {
  const std::optional<SizeRange> range = EncodedSizes(picture);
  if (!range || !SizeReachable(*range, size)) return std::nullopt;
  std::vector<Segment> segments = Segments(picture);
  std::size_t missing = size - range->smallest;
  // Bytes >= 0xC0 can only grow by whole runs (two bytes), so they go first and take the
  // even part; the others then take any rest, odd or even.
  for (Segment& segment : segments) {
    if (CanWriteBare(segment.value)) continue;
    const std::size_t grow = std::min(missing & ~std::size_t{1}, LargestCost(segment.length) - segment.cost);
    segment.cost += grow;
    missing -= grow;
  }
  for (Segment& segment : segments) {
    if (!CanWriteBare(segment.value)) continue;
    const std::size_t grow = std::min(missing, LargestCost(segment.length) - segment.cost);
    segment.cost += grow;
    missing -= grow;
  }
  if (missing != 0) return std::nullopt;
  std::vector<uint8_t> out = Assemble(picture, options, segments);
  if (out.size() != size) return std::nullopt;
  return out;
}

bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace pcxenc
