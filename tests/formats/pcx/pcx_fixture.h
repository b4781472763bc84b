// Small PCX pictures built byte by byte for the decoder's tests, and a machine
// with the graphics layer started to decode them on.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/pcx/pcx.h"
#include "frame/saver.h"
#include "platform/machine.h"
#include "support/rig.h"

namespace pcxtest {

struct Header {
  uint8_t manufacturer = 10, version = 5, encoding = 1, bits = 8;
  int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint8_t planes = 1;
  uint16_t bytes_per_line = 0;
};

inline void PutLe16(std::vector<uint8_t>& v, size_t at, uint16_t w) {
  v[at] = static_cast<uint8_t>(w & 0xFF);
  v[at + 1] = static_cast<uint8_t>(w >> 8);
}

// A file: header, the encoded bytes as given, then (when palette is not empty)
// the marker and the palette.
inline std::vector<uint8_t> Build(const Header& h, const std::vector<uint8_t>& data,
                                  const std::vector<uint8_t>& palette = {}, uint8_t marker = 12) {
  std::vector<uint8_t> v(128, 0);
  v[0] = h.manufacturer;
  v[1] = h.version;
  v[2] = h.encoding;
  v[3] = h.bits;
  PutLe16(v, 4, static_cast<uint16_t>(h.xmin));
  PutLe16(v, 6, static_cast<uint16_t>(h.ymin));
  PutLe16(v, 8, static_cast<uint16_t>(h.xmax));
  PutLe16(v, 10, static_cast<uint16_t>(h.ymax));
  PutLe16(v, 12, 300);
  PutLe16(v, 14, 300);
  v[65] = h.planes;
  PutLe16(v, 66, h.bytes_per_line);
  v.insert(v.end(), data.begin(), data.end());
  if (!palette.empty()) {
    v.push_back(marker);
    v.insert(v.end(), palette.begin(), palette.end());
  }
  return v;
}

// 8-bit palette whose three channels all differ, so a swap or shift shows.
inline std::vector<uint8_t> TestPalette(uint8_t seed = 0) {
  std::vector<uint8_t> p(768);
  for (int i = 0; i < 256; ++i) {
    p[i * 3 + 0] = static_cast<uint8_t>(i + seed);
    p[i * 3 + 1] = static_cast<uint8_t>(255 - i);
    p[i * 3 + 2] = static_cast<uint8_t>(i * 7 + 3);
  }
  return p;
}

inline std::vector<uint8_t> Divided(const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> out(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) out[i] = static_cast<uint8_t>(palette[i] >> 2);
  return out;
}

// Encodes rows of pixels the plain way (runs within a row, bytes >= 0xC0 as runs of one).
inline std::vector<uint8_t> EncodeRows(const std::vector<uint8_t>& pixels, uint16_t width, uint16_t height,
                                       uint16_t bytes_per_line) {
  std::vector<uint8_t> out;
  for (uint16_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row(bytes_per_line, 0);
    std::memcpy(row.data(), pixels.data() + static_cast<size_t>(y) * width, width);
    for (size_t x = 0; x < row.size();) {
      size_t n = 1;
      while (x + n < row.size() && n < 63 && row[x + n] == row[x]) ++n;
      if (n > 1 || row[x] >= 0xC0) {
        out.push_back(static_cast<uint8_t>(0xC0 | n));
      }
      out.push_back(row[x]);
      x += n;
    }
  }
  return out;
}

// The shared rig with the graphics layer started and mode 13h set. The
// configuration is taken as given (clock at midnight), not the rig's noon.
struct Machine : Rig {
  explicit Machine(MachineConfig config = {}) : Rig(config) {
    StartGraphics(s);
    SetMode13(s);
  }
  std::vector<uint8_t> Dac() const { return {pc->vga.dac.begin(), pc->vga.dac.end()}; }
  std::vector<uint8_t> Screen() const { return {s.gfx.screen, s.gfx.screen + 64000}; }
  std::vector<uint8_t> Back() const { return {s.gfx.back, s.gfx.back + 64000}; }
};

// A length-prefixed string.
inline std::vector<uint8_t> Pascal(const std::string& text) {
  std::vector<uint8_t> v(text.size() + 1);
  v[0] = static_cast<uint8_t>(text.size());
  std::memcpy(v.data() + 1, text.data(), text.size());
  return v;
}

}  // namespace pcxtest
