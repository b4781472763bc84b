// Draws the sample picture for the PCX viewer: the shell's name "MenuVox" in gold letters
// in relief over an evening sky, 320x200 in 256 colours.  Writes it as a PCX file
// (--pcx FILE) and as a picture to look at (--preview DIR).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "art/logo/glyphs.h"
#include "art/logo/letters.h"
#include "tools/pcxenc/pcxenc.h"

namespace {

using Colour = std::array<double, 3>;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// Registers 0..kSky-1 hold the sky, kSky..255 the gold of the letters, darkest first.
constexpr int kSky = 160;
constexpr int kGold = 256 - kSky;

Colour Mix(const Colour& a, const Colour& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// The sky's colours from the top (0) to the horizon's glow (1).
Colour SkyColour(double f) {
  static const Colour stops[] = {{0.02, 0.02, 0.12}, {0.10, 0.06, 0.34}, {0.38, 0.10, 0.50},
                                 {0.78, 0.22, 0.42}, {0.98, 0.52, 0.26}, {1.00, 0.84, 0.50}};
  const double at = std::clamp(f, 0.0, 1.0) * 5;
  const int i = std::min(4, static_cast<int>(at));
  return Mix(stops[i], stops[i + 1], at - i);
}

// Where a point of the sky lies on that scale: darker upwards, brightest in a glow low in
// the middle.
double SkyAt(double x, double y) {
  const double dx = (x - 160) / 230;
  const double dy = (y - 215) / 150;
  const double glow = std::exp(-(dx * dx + dy * dy) * 1.6);
  return std::clamp(0.12 + 0.45 * y / kHeight + 0.5 * glow - 0.08, 0.0, 1.0);
}

const logoart::Material kGoldMaterial{{1.0, 0.74, 0.16}, 0.72, 0.7};

std::vector<logoart::Letter> Word() {
  const char* word = "MenuVox";
  const double scale = 0.37;
  const double track = 3;
  double width = 0;
  for (const char* c = word; *c; ++c) width += logoart::Serif(*c).advance + (c[1] ? track : 0);
  double x = (kWidth - width * scale) / 2 - 2;
  const double baseline = 128;
  logoart::Shading shading;
  shading.face_top = 0.95;
  shading.face_bottom = 0.52;
  shading.bevel = 1.6;
  shading.side_right = 0.34;
  shading.side_down = 0.2;
  shading.side_fade = 0.4;
  std::vector<logoart::Letter> letters;
  for (const char* c = word; *c; ++c) {
    const logoart::Glyph g = logoart::Serif(*c);
    logoart::Letter l;
    l.pieces = g.pieces;
    l.origin = {x, baseline - 100 * scale};
    l.scale = scale;
    l.top = -47;
    l.bottom = 103;
    l.extrude = {4, 5};
    l.shading = shading;
    l.material = 0;
    letters.push_back(l);
    x += (g.advance + track) * scale;
  }
  return letters;
}

std::vector<Colour> Palette() {
  std::vector<Colour> palette(256);
  for (int i = 0; i < kSky; ++i) palette[i] = SkyColour(static_cast<double>(i) / (kSky - 1));
  for (int i = 0; i < kGold; ++i) palette[kSky + i] = kGoldMaterial.At(static_cast<double>(i + 1) / kGold);
  return palette;
}

// 4x4 ordered dither thresholds, so the sky's steps do not show as bands.
double Threshold(int x, int y) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (bayer[y & 3][x & 3] + 0.5) / 16;
}

// The letters' shadow on the sky: how much darker the sky is at a point, 0..1.
double Shadow(const logoart::Shot& shadow, int x, int y) {
  return shadow.coverage[static_cast<std::size_t>(y) * kWidth + x];
}

// A few stars in the dark upper sky, some with a small cross of light.
void Stars(std::vector<uint8_t>& pixels) {
  uint32_t state = 20240601;
  auto next = [&state](uint32_t n) {
    state = state * 134775813u + 1;
    return static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
  };
  const int brightest = 255;
  for (int i = 0; i < 70; ++i) {
    const int x = static_cast<int>(next(kWidth));
    const int y = static_cast<int>(next(62));
    const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
    if (pixels[at] >= kSky) continue;  // behind a letter
    const int level = brightest - static_cast<int>(next(40));
    pixels[at] = static_cast<uint8_t>(level);
    if (i % 9 == 0 && x > 1 && x < kWidth - 2 && y > 1) {
      for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        uint8_t& p = pixels[static_cast<std::size_t>(y + dy) * kWidth + x + dx];
        if (p < kSky) p = static_cast<uint8_t>(level - 30);
      }
    }
  }
}

std::vector<uint8_t> Draw(const std::vector<Colour>& palette) {
  const std::vector<logoart::Letter> letters = Word();
  // A soft shadow: the word again, moved down and to the right, blurred by wide sampling.
  std::vector<logoart::Letter> moved = letters;
  for (auto& l : moved) {
    l.origin.x += 9;
    l.origin.y += 9;
    l.extrude = {0, 0};
  }
  const auto sky = [](double x, double y) { return SkyColour(SkyAt(x, y)); };
  const logoart::Shot shadow = logoart::Render(moved, {kGoldMaterial}, kWidth, kHeight, 2, sky);
  std::vector<double> soft(shadow.coverage.size());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      int n = 0;
      for (int j = -3; j <= 3; ++j)
        for (int i = -3; i <= 3; ++i) {
          const int sx = std::clamp(x + i, 0, kWidth - 1);
          const int sy = std::clamp(y + j, 0, kHeight - 1);
          sum += Shadow(shadow, sx, sy);
          ++n;
        }
      soft[static_cast<std::size_t>(y) * kWidth + x] = sum / n;
    }
  auto shaded_sky = [&](double x, double y) {
    const int ix = std::clamp(static_cast<int>(x), 0, kWidth - 1);
    const int iy = std::clamp(static_cast<int>(y), 0, kHeight - 1);
    return SkyAt(x, y) * (1 - 0.45 * soft[static_cast<std::size_t>(iy) * kWidth + ix]);
  };
  const logoart::Shot shot = logoart::Render(
      letters, {kGoldMaterial}, kWidth, kHeight, 4, [&](double x, double y) { return SkyColour(shaded_sky(x, y)); });

  std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
      const double f = shaded_sky(x + 0.5, y + 0.5) * (kSky - 1);
      const int below = static_cast<int>(f);
      const int sky_index = std::min(kSky - 1, below + (f - below > Threshold(x, y) ? 1 : 0));
      if (shot.coverage[at] == 0) {
        pixels[at] = static_cast<uint8_t>(sky_index);
        continue;
      }
      // An edge pixel may be closer to the sky behind it than to any gold.
      const int gold = logoart::Nearest(shot.rgb[at], palette, kSky, kGold);
      const int near_sky = logoart::Nearest(shot.rgb[at], palette, std::max(0, below - 12), 25);
      const int pick = logoart::Nearest(shot.rgb[at], {palette[gold], palette[near_sky]}, 0, 2);
      pixels[at] = static_cast<uint8_t>(pick == 0 ? gold : near_sky);
    }
  Stars(pixels);
  return pixels;
}

int Usage() {
  std::fprintf(stderr, "usage: make_sample_pcx [--pcx FILE] [--preview DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pcx_path;
  std::string preview_dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pcx") == 0 && i + 1 < argc) {
      pcx_path = argv[++i];
    } else if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
      preview_dir = argv[++i];
    } else {
      return Usage();
    }
  }
  if (pcx_path.empty() && preview_dir.empty()) return Usage();

  const std::vector<Colour> palette = Palette();
  const std::array<uint8_t, 768> dac = logoart::Dac(palette);
  std::array<uint8_t, 768> pcx_palette{};
  for (std::size_t i = 0; i < 768; ++i) pcx_palette[i] = static_cast<uint8_t>(dac[i] * 4);
  const std::vector<uint8_t> pixels = Draw(palette);
  const auto pcx = pcxenc::EncodePcx({kWidth, kHeight, pixels, pcx_palette});
  if (!pcx) {
    std::fprintf(stderr, "make_sample_pcx: cannot encode the picture\n");
    return 1;
  }
  if (!preview_dir.empty() && !(logoart::WritePng(preview_dir + "/sample.png", kWidth, kHeight, pixels, dac, 1) &&
                                 logoart::WritePng(preview_dir + "/sample_x3.png", kWidth, kHeight, pixels, dac, 3))) {
    std::fprintf(stderr, "make_sample_pcx: cannot write the preview into %s\n", preview_dir.c_str());
    return 1;
  }
  if (!pcx_path.empty() && !pcxenc::WriteFileBytes(pcx_path, *pcx)) {
    std::fprintf(stderr, "make_sample_pcx: cannot write %s\n", pcx_path.c_str());
    return 1;
  }
  return 0;
}
