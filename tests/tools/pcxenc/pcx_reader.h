#pragma once
// A small, strict PCX reader for the tests, written apart from the encoder so that the two
// do not share a mistake.  It reads 8-bit single-plane pictures only and notes anything a
// careful reader would object to instead of guessing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pcxtest {

struct Decoded {
  std::string error;  // empty when the file was read
  uint8_t manufacturer = 0, version = 0, encoding = 0, bits = 0, planes = 0;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0, dpi_x = 0, dpi_y = 0;
  int bytes_per_line = 0, palette_kind = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;   // width x height, pad bytes dropped
  std::vector<uint8_t> padding;  // the pad bytes of every row, in order
  std::vector<uint8_t> palette;  // 768 bytes from the trailer
  std::size_t pixel_data_end = 0;  // offset just after the last encoded row
  bool ok() const { return error.empty(); }
};

inline int Le16(std::span<const uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

inline Decoded ReadPcx(std::span<const uint8_t> file) {
  Decoded d;
  if (file.size() < 128 + 769) {
    d.error = "too short";
    return d;
  }
  d.manufacturer = file[0];
  d.version = file[1];
  d.encoding = file[2];
  d.bits = file[3];
  d.xmin = Le16(file, 4);
  d.ymin = Le16(file, 6);
  d.xmax = Le16(file, 8);
  d.ymax = Le16(file, 10);
  d.dpi_x = Le16(file, 12);
  d.dpi_y = Le16(file, 14);
  d.planes = file[65];
  d.bytes_per_line = Le16(file, 66);
  d.palette_kind = Le16(file, 68);
  d.width = d.xmax - d.xmin + 1;
  d.height = d.ymax - d.ymin + 1;
  if (d.manufacturer != 10 || d.encoding != 1 || d.bits != 8 || d.planes != 1) {
    d.error = "not an 8-bit single-plane run-length PCX";
    return d;
  }
  if (d.width <= 0 || d.height <= 0 || d.bytes_per_line < d.width || d.bytes_per_line % 2 != 0) {
    d.error = "bad geometry";
    return d;
  }
  const std::size_t end = file.size() - 769;
  if (file[end] != 12) {
    d.error = "no palette marker 769 bytes before the end";
    return d;
  }
  d.palette.assign(file.begin() + end + 1, file.end());
  std::size_t at = 128;
  std::vector<uint8_t> row;
  for (int y = 0; y < d.height; ++y) {
    row.clear();
    while (row.size() < static_cast<std::size_t>(d.bytes_per_line)) {
      if (at >= end) {
        d.error = "pixel data runs into the trailer";
        return d;
      }
      const uint8_t b = file[at++];
      if ((b & 0xC0) == 0xC0) {
        if (at >= end) {
          d.error = "run without its value";
          return d;
        }
        const uint8_t v = file[at++];
        row.insert(row.end(), b & 0x3F, v);
      } else {
        row.push_back(b);
      }
    }
    if (row.size() != static_cast<std::size_t>(d.bytes_per_line)) {
      d.error = "a run crosses the end of row " + std::to_string(y);
      return d;
    }
    d.pixels.insert(d.pixels.end(), row.begin(), row.begin() + d.width);
    d.padding.insert(d.padding.end(), row.begin() + d.width, row.end());
  }
  d.pixel_data_end = at;
  if (at != end) d.error = "bytes between the last row and the palette marker";
  return d;
}

}  // namespace pcxtest
