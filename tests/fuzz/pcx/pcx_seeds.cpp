/*
 * Assembles PCX byte strings in memory, one copied whole and the others joined from a header, a
 * body and sometimes a palette. Two lambdas supply a header and pixels for a given size, and some
 * headers then have fields changed.
 */
#include "fuzz/pcx/pcx_seeds.h"

#include "art/logo.h"
#include "formats/pcx/pcx_fixture.h"

using namespace pcxtest;

std::vector<std::vector<uint8_t>> PcxSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  seeds.emplace_back(kLogoPcx, kLogoPcx + kLogoPcxSize);
  auto picture = [](uint16_t w, uint16_t h) {
    Header hd;
    // The maxima are inclusive: width 320 gives 319.
    hd.xmax = static_cast<int16_t>(w - 1);
    hd.ymax = static_cast<int16_t>(h - 1);
    hd.bytes_per_line = w;
    return hd;
  };
  auto pattern = [](uint16_t w, uint16_t h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i / 5 * 41 + i % w) & 0xFF);
    return p;
  };
  const auto palette = TestPalette(3);
  seeds.push_back(Build(picture(32, 20), EncodeRows(pattern(32, 20), 32, 20, 32), palette));
  Header v4 = picture(16, 8);
  v4.version = 4;
  seeds.push_back(Build(v4, EncodeRows(pattern(16, 8), 16, 8, 16), palette));
  seeds.push_back(Build(picture(16, 8), EncodeRows(pattern(16, 8), 16, 8, 16)));   // no trailer
  Header ega = picture(640, 480);
  ega.planes = 4;
  ega.bits = 1;
  // One bit per pixel, so each plane's row takes 640 / 8 bytes.
  ega.bytes_per_line = 80;
  seeds.push_back(Build(ega, {0xC5, 0x00, 0x01}));
  Header cga = picture(320, 200);
  cga.bits = 2;
  seeds.push_back(Build(cga, {0xC2, 0x55}));
  Header rgb = picture(8, 8);
  rgb.planes = 3;
  seeds.push_back(Build(rgb, {0xC8, 0x10}));
  // Twelve pixels: the run of six 7s crosses the four-pixel row end, C0 55 adds none, and C1 C9
  // escapes a single C9.
  seeds.push_back(Build(picture(4, 3), {0xC6, 0x07, 0x01, 0x02, 0xC0, 0x55, 0x03, 0x04, 0xC1, 0xC9, 0x05}, palette));
  seeds.push_back(Build(picture(330, 230), EncodeRows(pattern(330, 230), 330, 230, 330), palette));
  Header negative = picture(8, 8);
  negative.ymin = -4;
  // Rows -4 to 3 still make eight.
  negative.ymax = 3;
  seeds.push_back(Build(negative, EncodeRows(pattern(8, 8), 8, 8, 8), palette));
  // Every pair is a zero-length run, so input is consumed without yielding a pixel.
  seeds.push_back(Build(picture(320, 200), std::vector<uint8_t>(4096, 0xC0)));
  return seeds;
}
