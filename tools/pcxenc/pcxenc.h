#pragma once
// Writes 8-bit single-plane PCX pictures (version 5, run-length encoded, with the
// 256-colour palette trailer), the kind the modules decode.  Rows are encoded one by one;
// a run never reaches into the next row.  Hosted code, for generators and tests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pcxenc {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kTrailerSize = 769;  // marker 12, then 768 palette bytes
inline constexpr uint16_t kMaxSide = 32767;       // Xmax/Ymax are read as signed words

// One picture: width x height pixel bytes, row after row, and its palette of 256 colours
// as 768 bytes (red, green, blue, 8 bits each).
struct Picture {
  uint16_t width = 0;
  uint16_t height = 0;
  std::span<const uint8_t> pixels;
  std::span<const uint8_t> palette;
};

struct Options {
  uint16_t dpi_x = 300;
  uint16_t dpi_y = 300;
};

// The total file sizes that equivalent encodings of a picture can have.  Every size from
// smallest to largest is reachable when every_size is set; otherwise (every byte of the
// picture is >= 0xC0, so none can be written bare) only those of smallest's parity.
struct SizeRange {
  std::size_t smallest = 0;
  std::size_t largest = 0;
  bool every_size = false;
};

// Bytes per line: the width rounded up to even, as the format asks.  Odd widths get one
// pad byte of 0 at the end of each row.
uint16_t BytesPerLine(uint16_t width);

// Empty when the picture is not one we can write (side 0 or above kMaxSide, pixel count
// not width x height, palette not 768 bytes).
std::optional<SizeRange> EncodedSizes(const Picture& picture);
bool SizeReachable(const SizeRange& range, std::size_t size);

// The smallest encoding.
std::optional<std::vector<uint8_t>> EncodePcx(const Picture& picture, const Options& options = {});

// An encoding of exactly `size` bytes, reached by splitting runs and by writing single
// bytes below 0xC0 as runs of one; empty when no such encoding exists.
std::optional<std::vector<uint8_t>> EncodePcxToSize(const Picture& picture, std::size_t size,
                                                    const Options& options = {});

// Writes bytes to a host file; false (with errno set by the C library) on failure.
bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace pcxenc
