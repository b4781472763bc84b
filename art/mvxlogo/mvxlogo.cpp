// Generator of the shell's logo animation MVXLOGO.FLI (hosted program, run at build time).
//
// The word "MenuVox" in beveled gold over a dark blue glow: the letters drop in one after
// another and an underline draws out from the middle, a highlight sweeps across, the word
// turns once about its vertical axis, shines again and turns away edge-on, leaving the
// empty background that the animation starts from, so that the loop closes smoothly.
//
// The letters are drawn with colour registers that encode (diagonal band, shade), so the
// highlight and the lighting of the turn are palette changes only:
//   0..31    background ramp, ordered-dithered
//   32..47   the sparkle, dark to white
//   64..255  gold: 16 diagonal bands x 12 shades
//
// Usage: mvxlogo_gen OUTPUT.FLI
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/flicwrite/flicwrite.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Glyph outlines ---------------------------------------------------------------------
// Design units: cap height 1, y downwards, cap top at 0, baseline at 1, x-height from 0.30.

struct Pt {
  double x, y;
};
using Contour = std::vector<Pt>;

struct Shape {
  std::vector<Contour> add;  // filled with the nonzero rule
  std::vector<Contour> cut;  // taken away from `add`
};

constexpr double kStroke = 0.21;
constexpr double kXTop = 0.30;

double SignedArea(const Contour& c) {
  double a = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Pt& p = c[i];
    const Pt& q = c[(i + 1) % c.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Outer contours all run one way and holes the other, whatever way they were written.
Contour Oriented(Contour c, bool hole) {
  if ((SignedArea(c) < 0) != hole) std::reverse(c.begin(), c.end());
  return c;
}

Contour Rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Contour Ellipse(double cx, double cy, double rx, double ry) {
  Contour c;
  for (int i = 0; i < 96; ++i) {
    double a = 2 * kPi * i / 96;
    c.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return c;
}

// A ring whose vertical strokes are slightly thicker than its horizontal ones, as a
// drawn letter's are.
void AddRing(Shape& s, double cx, double cy, double rx, double ry) {
  s.add.push_back(Oriented(Ellipse(cx, cy, rx, ry), false));
  s.add.push_back(Oriented(Ellipse(cx, cy, rx - kStroke, ry - kStroke * 0.82), true));
}

void AddPolygon(Shape& s, Contour c) { s.add.push_back(Oriented(std::move(c), false)); }

struct Glyph {
  std::vector<Shape> parts;
  double width;
};

Glyph LetterM() {
  Glyph g{{}, 1.0};
  Shape s;
  AddPolygon(s, Rect(0, 0, kStroke, 1));
  AddPolygon(s, Rect(1 - kStroke, 0, 1, 1));
  AddPolygon(s, {{0, 0}, {0.21, 0}, {0.5, 0.50}, {0.79, 0}, {1, 0}, {0.6, 0.80}, {0.4, 0.80}});
  g.parts.push_back(s);
  return g;
}

Glyph LetterE() {
  Glyph g{{}, 0.74};
  Shape s;
  AddRing(s, 0.37, 0.65, 0.37, 0.35);
  AddPolygon(s, Rect(0.05, 0.585, 0.70, 0.705));
  s.cut.push_back(Oriented(Rect(0.40, 0.705, 0.80, 0.80), false));
  g.parts.push_back(s);
  return g;
}

// n, or u when `flip` (the same shape turned half round within the x-height).
Glyph LetterN(bool flip) {
  Glyph g{{}, 0.68};
  const double w = 0.68, r = w / 2, cy = kXTop + r;
  Shape stems;
  AddPolygon(stems, Rect(0, kXTop, kStroke, 1));
  AddPolygon(stems, Rect(w - kStroke, cy, w, 1));
  Shape arch;
  AddRing(arch, r, cy, r, r);
  arch.cut.push_back(Oriented(Rect(-1, cy, 2, 2), false));
  g.parts = {stems, arch};
  if (flip) {
    for (Shape& s : g.parts) {
      for (auto* list : {&s.add, &s.cut})
        for (Contour& c : *list)
          for (Pt& p : c) p = {w - p.x, kXTop + 1 - p.y};
    }
  }
  return g;
}

Glyph LetterV() {
  Glyph g{{}, 0.9};
  Shape s;
  AddPolygon(s, {{0, 0}, {0.225, 0}, {0.45, 0.70}, {0.675, 0}, {0.9, 0}, {0.555, 1}, {0.345, 1}});
  g.parts.push_back(s);
  return g;
}

Glyph LetterO() {
  Glyph g{{}, 0.74};
  Shape s;
  AddRing(s, 0.37, 0.65, 0.37, 0.35);
  g.parts.push_back(s);
  return g;
}

Glyph LetterX() {
  Glyph g{{}, 0.72};
  Shape s;
  AddPolygon(s, {{0, kXTop}, {0.225, kXTop}, {0.72, 1}, {0.495, 1}});
  AddPolygon(s, {{0.72, kXTop}, {0.495, kXTop}, {0, 1}, {0.225, 1}});
  g.parts.push_back(s);
  return g;
}

// ---- Texture: the word rasterised large, with its lighting ------------------------------

constexpr int kLetters = 7;
constexpr int kBar = kLetters;  // part number of the underline
constexpr double kScale = 46.0;  // screen pixels per design unit
constexpr int kSub = 4;          // texels per screen pixel, and samples per pixel side
constexpr double kTexPerUnit = kScale * kSub;
constexpr double kTop = -0.08, kBottom = 1.36;  // design rows kept in the texture
constexpr double kBarTop = 1.17, kBarBottom = 1.29;

struct Texture {
  int w = 0, h = 0;
  double word_width = 0;
  std::vector<uint8_t> part;   // 0 = empty, else part number + 1
  std::vector<float> light;    // 0..1
  std::array<double, kLetters + 1> left{}, right{};  // extent of each part in units
};

// Fills the rows of `mask` covered by a shape (nonzero rule, adds minus cuts), sampled at
// texel centres.
void Rasterise(const Shape& s, double x_off, int w, int h, std::vector<uint8_t>& mask) {
  auto spans = [&](const std::vector<Contour>& contours, double y, std::vector<std::pair<double, int>>& xs) {
    xs.clear();
    for (const Contour& c : contours) {
      for (std::size_t i = 0; i < c.size(); ++i) {
        Pt p = c[i], q = c[(i + 1) % c.size()];
        if ((p.y <= y) == (q.y <= y)) continue;
        double x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
        xs.push_back({x + x_off, q.y > p.y ? 1 : -1});
      }
    }
    std::sort(xs.begin(), xs.end());
  };
  std::vector<std::pair<double, int>> xa, xc;
  std::vector<uint8_t> row(w);
  for (int ty = 0; ty < h; ++ty) {
    double y = kTop + (ty + 0.5) / kTexPerUnit;
    std::fill(row.begin(), row.end(), 0);
    auto fill = [&](const std::vector<std::pair<double, int>>& xs, uint8_t v) {
      int wind = 0;
      for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += xs[i].second;
        if (wind == 0) continue;
        int a = std::max(0, static_cast<int>(std::ceil(xs[i].first * kTexPerUnit - 0.5)));
        int b = std::min(w, static_cast<int>(std::ceil(xs[i + 1].first * kTexPerUnit - 0.5)));
        for (int x = a; x < b; ++x) row[x] = v;
      }
    };
    spans(s.add, y, xa);
    fill(xa, 1);
    spans(s.cut, y, xc);
    fill(xc, 0);
    for (int x = 0; x < w; ++x) mask[ty * w + x] |= row[x];
  }
}

std::vector<float> BoxBlur(const std::vector<float>& in, int w, int h, int r) {
  std::vector<float> tmp(in.size()), out(in.size());
  for (int y = 0; y < h; ++y) {
    double sum = 0;
    for (int x = -r; x <= r; ++x) sum += in[y * w + std::clamp(x, 0, w - 1)];
    for (int x = 0; x < w; ++x) {
      tmp[y * w + x] = static_cast<float>(sum / (2 * r + 1));
      sum += in[y * w + std::min(x + r + 1, w - 1)] - in[y * w + std::max(x - r, 0)];
    }
  }
  for (int x = 0; x < w; ++x) {
    double sum = 0;
    for (int y = -r; y <= r; ++y) sum += tmp[std::clamp(y, 0, h - 1) * w + x];
    for (int y = 0; y < h; ++y) {
      out[y * w + x] = static_cast<float>(sum / (2 * r + 1));
      sum += tmp[std::min(y + r + 1, h - 1) * w + x] - tmp[std::max(y - r, 0) * w + x];
    }
  }
  return out;
}

Texture MakeTexture() {
  std::vector<Glyph> glyphs = {LetterM(), LetterE(), LetterN(false), LetterN(true), LetterV(), LetterO(), LetterX()};
  const double gap = 0.11;
  const double kern[kLetters] = {0, 0, 0, 0, 0, -0.07, 0};  // o tucks under V's arm
  Texture t;
  double x = 0;
  std::vector<double> at;
  for (int i = 0; i < kLetters; ++i) {
    x += kern[i];
    at.push_back(x);
    t.left[i] = x;
    t.right[i] = x + glyphs[i].width;
    x += glyphs[i].width + gap;
  }
  t.word_width = x - gap;
  t.left[kBar] = 0;
  t.right[kBar] = t.word_width;
  t.w = static_cast<int>(std::ceil(t.word_width * kTexPerUnit)) + 1;
  t.h = static_cast<int>(std::ceil((kBottom - kTop) * kTexPerUnit));
  t.part.assign(static_cast<std::size_t>(t.w) * t.h, 0);
  std::vector<uint8_t> mask(t.part.size());
  for (int i = 0; i <= kLetters; ++i) {
    std::fill(mask.begin(), mask.end(), 0);
    if (i < kLetters) {
      for (const Shape& s : glyphs[i].parts) Rasterise(s, at[i], t.w, t.h, mask);
    } else {
      Shape bar;
      AddPolygon(bar, Rect(0, kBarTop, t.word_width, kBarBottom));
      Rasterise(bar, 0, t.w, t.h, mask);
    }
    for (std::size_t k = 0; k < mask.size(); ++k)
      if (mask[k]) t.part[k] = static_cast<uint8_t>(i + 1);
  }

  // Bevel: the blurred mask is a height field; its slope, lit from the upper left, gives
  // the rounded edges.  The blur radius is the bevel's width.
  std::vector<float> height(t.part.size());
  for (std::size_t k = 0; k < height.size(); ++k) height[k] = t.part[k] ? 1.0f : 0.0f;
  const int r = static_cast<int>(0.035 * kTexPerUnit);
  height = BoxBlur(BoxBlur(height, t.w, t.h, r), t.w, t.h, r);
  const double lx = -0.55, ly = -0.65, lz = 0.52;  // towards the light, z out of the screen
  const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);
  t.light.assign(t.part.size(), 0);
  for (int ty = 0; ty < t.h; ++ty) {
    for (int tx = 0; tx < t.w; ++tx) {
      std::size_t k = static_cast<std::size_t>(ty) * t.w + tx;
      if (!t.part[k]) continue;
      auto hgt = [&](int x, int y) { return height[std::clamp(y, 0, t.h - 1) * t.w + std::clamp(x, 0, t.w - 1)]; };
      double dx = (hgt(tx + 1, ty) - hgt(tx - 1, ty)) * r * 0.9;
      double dy = (hgt(tx, ty + 1) - hgt(tx, ty - 1)) * r * 0.9;
      double nx = -dx, ny = -dy, nz = 1;
      double nn = std::sqrt(nx * nx + ny * ny + nz * nz);
      double lit = (nx * lx + ny * ly + nz * lz) / (nn * ln);  // flat face: lz / ln
      double flat = lz / ln;
      // Metal: bright above, a dark horizon a little below the middle, lighter again below.
      double v = kTop + (ty + 0.5) / kTexPerUnit;
      double vn = t.part[k] == kBar + 1 ? 0.2 + (v - kBarTop) / (kBarBottom - kBarTop) * 0.6 : v;
      double metal = 0.92 - 0.42 * vn;
      if (vn > 0.58) metal += 0.22 * std::min(1.0, (vn - 0.58) / 0.06) - 0.25 * (vn - 0.58);
      double value = metal + 1.1 * (lit - flat);
      t.light[k] = static_cast<float>(std::clamp(value, 0.0, 1.0));
    }
  }
  return t;
}

// ---- Frames -----------------------------------------------------------------------------

constexpr int kBgLevels = 32;
constexpr int kSparkBase = 32, kSparkLevels = 16;
constexpr int kGoldBase = 64, kBands = 16, kShades = 12;
constexpr double kCx = 160, kCy = 96;  // screen position of the word's centre
constexpr double kWordMidV = (0.0 + kBarBottom) / 2;

// Where everything stands in one frame.
struct Pose {
  std::array<double, kLetters> drop{};  // letters' vertical offset in pixels
  double bar = 1;                       // underline drawn out, 0..1
  double angle = 0;                     // turn about the vertical axis, radians
  bool word = true;                     // false: background only
  double spark = 0;                     // sparkle size 0..1
  bool spark_left = false;              // on the M instead of the x
};

// Colour state of one frame.
struct Light {
  double shine_at = -10;  // band position of the highlight's centre
  double shine = 0;       // its strength 0..1
  double brightness = 1;  // lighting of the face (the turn)
};

double Background(int x, int y) {
  double top = 0.50 * std::pow(1.0 - y / 199.0, 1.6);
  double dx = (x - kCx) / 175.0, dy = (y - kCy) / 62.0;
  double glow = 0.62 * std::exp(-(dx * dx + dy * dy));
  return std::clamp(top + glow, 0.0, 1.0);
}


uint8_t ShadedBackground(int x, int y, double shadow) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  double v = Background(x, y) * (1 - 0.65 * shadow) * (kBgLevels - 1) + (bayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
  return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, kBgLevels - 1));
}

// The background with the soft shadow that the word (coverage per pixel) throws on it.
void DrawBackground(std::vector<uint8_t>& pic, const std::vector<float>& cover) {
  constexpr int kDx = 3, kDy = 4, kR = 2;
  std::vector<float> blur(cover.size()), tmp(cover.size());
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<float>& in = pass == 0 ? cover : blur;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        float sum = 0;
        for (int k = -kR; k <= kR; ++k) sum += in[y * 320 + std::clamp(x + k, 0, 319)];
        tmp[y * 320 + x] = sum / (2 * kR + 1);
      }
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        float sum = 0;
        for (int k = -kR; k <= kR; ++k) sum += tmp[std::clamp(y + k, 0, 199) * 320 + x];
        blur[y * 320 + x] = sum / (2 * kR + 1);
      }
  }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (cover[y * 320 + x] > 0) continue;  // a letter's own pixel
      int sx = x - kDx, sy = y - kDy;
      double shadow = sx >= 0 && sy >= 0 ? blur[sy * 320 + sx] : 0;
      pic[y * 320 + x] = ShadedBackground(x, y, shadow);
    }
}

std::vector<uint8_t> Render(const Texture& t, const Pose& pose) {
  std::vector<uint8_t> pic(flicwrite::kPixels);
  std::vector<float> cover_map(flicwrite::kPixels, 0.0f);
  const double uc = t.word_width / 2, half = t.word_width / 2;
  const double c = std::cos(pose.angle), s = std::sin(pose.angle);
  if (!pose.word || std::fabs(c) < 1e-3) {
    DrawBackground(pic, cover_map);
    return pic;
  }
  const double persp = 0.16;  // the nearer end looks taller
  const double band_len = t.word_width + 0.35 * (kBottom - kTop);
  // Screen box the word can reach.
  double reach_x = half * kScale * std::fabs(c) + 2;
  int x0 = std::max(0, static_cast<int>(kCx - reach_x)), x1 = std::min(319, static_cast<int>(kCx + reach_x) + 1);

  // Squeezed, one pixel spans more of the texture: sample it more finely across.
  const int sub_x = std::min(16, static_cast<int>(std::ceil(kSub / std::fabs(c) - 1e-9)));
  const int samples = sub_x * kSub;
  for (int y = 0; y < 200; ++y) {
    for (int x = x0; x <= x1; ++x) {
      int inside = 0;
      double light = 0, u_sum = 0, v_sum = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < sub_x; ++sx) {
          double px = x + (sx + 0.5) / sub_x, py = y + (sy + 0.5) / kSub;
          double u = uc + (px - kCx) / (kScale * c);
          if (u < 0 || u >= t.word_width) continue;
          double stretch = 1 + persp * s * (u - uc) / half;
          for (int p = 0; p <= kLetters; ++p) {
            if (u < t.left[p] - 0.01 || u > t.right[p] + 0.01) continue;
            double drop = p < kLetters ? pose.drop[p] : 0;
            double v = kWordMidV + (py - drop - kCy) / (kScale * stretch);
            int tx = static_cast<int>(u * kTexPerUnit);
            int ty = static_cast<int>((v - kTop) * kTexPerUnit);
            if (tx < 0 || tx >= t.w || ty < 0 || ty >= t.h) continue;
            std::size_t k = static_cast<std::size_t>(ty) * t.w + tx;
            if (t.part[k] != p + 1) continue;
            if (p == kBar && std::fabs(u - uc) > pose.bar * half) continue;
            ++inside;
            light += t.light[k];
            u_sum += u;
            v_sum += v;
            break;
          }
        }
      }
      uint8_t& out = pic[y * 320 + x];
      if (inside * 8 >= samples) {
        double cover = inside / double(samples);
        double value = light / inside * (0.2 + 0.8 * cover);
        int shade = std::clamp(static_cast<int>(std::lround(value * (kShades - 1))), 0, kShades - 1);
        double u = u_sum / inside, v = v_sum / inside;
        int band = std::clamp(static_cast<int>((u + 0.35 * (v - kTop)) / band_len * kBands), 0, kBands - 1);
        out = static_cast<uint8_t>(kGoldBase + band * kShades + shade);
        cover_map[y * 320 + x] = static_cast<float>(cover);
      }
    }
  }
  DrawBackground(pic, cover_map);

  if (pose.spark > 0) {
    // A four-pointed glint; it only exists while the word faces the viewer.
    // At the top right of the x or the top left of the M.
    double sx = kCx + (pose.spark_left ? 0.06 - uc : t.right[kLetters - 1] - 0.06 - uc) * kScale;
    double sy = kCy + ((pose.spark_left ? 0.03 : kXTop + 0.03) - kWordMidV) * kScale;
    double len = 24 * pose.spark, core = 3.2 * pose.spark;
    for (int y = static_cast<int>(sy - len - 2); y <= sy + len + 2; ++y) {
      for (int x = static_cast<int>(sx - len - 2); x <= sx + len + 2; ++x) {
        if (x < 0 || x > 319 || y < 0 || y > 199) continue;
        double dx = x + 0.5 - sx, dy = y + 0.5 - sy;
        double ax = std::fabs(dx), ay = std::fabs(dy);
        double ray = std::max(std::exp(-ay * ay / 0.7) * std::max(0.0, 1 - ax / len),
                              std::exp(-ax * ax / 0.7) * std::max(0.0, 1 - ay / len));
        double glow = std::exp(-(dx * dx + dy * dy) / (core * core));
        double i = std::min(1.0, ray + glow);
        if (i < 0.12) continue;
        pic[y * 320 + x] = static_cast<uint8_t>(kSparkBase + std::lround(i * (kSparkLevels - 1)));
      }
    }
  }
  return pic;
}

uint8_t Dac(double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v * 63)), 0, 63)); }

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The gold ramp from the deepest shade to the brightest, 0..1.
Rgb Gold(double t) {
  static const Rgb stops[] = {{0.10, 0.05, 0.02}, {0.36, 0.19, 0.05}, {0.66, 0.42, 0.10},
                              {0.87, 0.64, 0.20}, {0.98, 0.85, 0.45}, {1.00, 0.98, 0.86}};
  double p = std::clamp(t, 0.0, 1.0) * 5;
  int i = std::min(4, static_cast<int>(p));
  return Mix(stops[i], stops[i + 1], p - i);
}

std::array<uint8_t, 768> MakePalette(const Light& l) {
  std::array<uint8_t, 768> pal{};
  auto set = [&](int index, Rgb c) {
    pal[3 * index] = Dac(c.r);
    pal[3 * index + 1] = Dac(c.g);
    pal[3 * index + 2] = Dac(c.b);
  };
  for (int i = 0; i < kBgLevels; ++i) {
    double t = i / double(kBgLevels - 1);
    set(i, {0.02 * t + 0.10 * t * t, 0.05 * t + 0.12 * t * t, 0.34 * t + 0.14 * t * t});
  }
  for (int i = 0; i < kSparkLevels; ++i) {
    double t = i / double(kSparkLevels - 1);
    set(kSparkBase + i, Mix({0.35, 0.30, 0.30}, {1, 1, 1}, std::sqrt(t)));
  }
  for (int b = 0; b < kBands; ++b) {
    double d = (b + 0.5 - l.shine_at) / 1.7;
    double glint = l.shine * std::exp(-d * d);
    for (int s = 0; s < kShades; ++s) {
      double t = s / double(kShades - 1);
      Rgb c = Gold(t * l.brightness);
      c = Mix(c, {1, 1, 0.95}, glint * (0.35 + 0.6 * t));
      set(kGoldBase + b * kShades + s, c);
    }
  }
  return pal;
}

double Smooth(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Falls and bounces twice, ending at rest: 1 = at rest, 0 = start of the fall.
double Bounce(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const double n = 7.5625, d = 2.75;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) { t -= 1.5 / d; return n * t * t + 0.75; }
  if (t < 2.5 / d) { t -= 2.25 / d; return n * t * t + 0.9375; }
  t -= 2.625 / d;
  return n * t * t + 0.984375;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mvxlogo_gen OUTPUT.FLI\n");
    return 2;
  }
  Texture tex = MakeTexture();

  std::vector<std::pair<Pose, Light>> script;
  auto add = [&](const Pose& p, const Light& l) { script.push_back({p, l}); };

  // 1: the empty stage (also where the loop comes back to).
  Pose empty;
  empty.word = false;
  add(empty, {});

  // 2: the letters drop in, one after another; the underline draws out from the middle.
  const int stagger = 3, fall = 13;
  const int forming = stagger * (kLetters - 1) + fall + 8;
  for (int f = 0; f < forming; ++f) {
    Pose p;
    for (int i = 0; i < kLetters; ++i) {
      double t = (f - stagger * i) / double(fall);
      p.drop[i] = t <= 0 ? -400 : -125 * (1 - Bounce(t));
    }
    p.bar = Smooth((f - (forming - 12)) / 11.0);
    add(p, {});
  }
  Pose rest;

  // 3: the highlight sweeps left to right; a glint flares on the x as it leaves.
  const int sweep = 20;
  for (int f = 0; f < sweep; ++f) {
    Pose p = rest;
    double q = (f - 13) / 7.0;
    p.spark = q > 0 && q < 1 ? std::sin(q * kPi) : 0;
    add(p, {-3 + 22 * Smooth(f / double(sweep - 1)), 1, 1});
  }
  for (int f = 0; f < 4; ++f) add(rest, {});

  // 4: one full turn, slow at both ends; the face darkens as it turns away.
  const int turn = 34;
  for (int f = 1; f <= turn; ++f) {
    Pose p = rest;
    p.angle = 2 * kPi * Smooth(f / double(turn));
    double facing = std::fabs(std::cos(p.angle));
    Light l;
    l.brightness = 0.55 + 0.45 * facing;
    // The reflection slides over the face while it turns.
    l.shine_at = 8 - 14 * std::sin(p.angle);
    l.shine = 0.7 * facing * facing;
    add(p, l);
  }
  for (int f = 0; f < 3; ++f) add(rest, {});

  // 5: a second sweep, right to left, ending in a glint on the M.
  for (int f = 0; f < 18; ++f) {
    Pose p = rest;
    double q = (f - 11) / 7.0;
    p.spark = q > 0 && q < 1 ? std::sin(q * kPi) : 0;
    p.spark_left = true;
    add(p, {19 - 22 * Smooth(f / 15.0), 0.85, 1});
  }
  for (int f = 0; f < 4; ++f) add(rest, {});

  // 6: turns away edge-on and is gone.
  const int away = 12;
  for (int f = 1; f <= away; ++f) {
    Pose p = rest;
    double t = f / double(away);
    p.angle = kPi / 2 * t * t;
    Light l;
    l.brightness = 0.55 + 0.45 * std::cos(p.angle);
    add(p, l);
  }
  for (int f = 0; f < 2; ++f) add(empty, {});

  flicwrite::Animation anim;
  anim.format = flicwrite::Format::Fli;
  anim.depth = flicwrite::PaletteDepth::Six;
  anim.speed = 4;  // 1/70 s units: 17.5 frames per second
  for (const auto& [pose, light] : script) {
    flicwrite::Frame f;
    f.pixels = Render(tex, pose);
    f.palette = MakePalette(light);
    anim.frames.push_back(std::move(f));
  }
  std::string error;
  if (!flicwrite::Save(anim, argv[1], &error)) {
    std::fprintf(stderr, "mvxlogo_gen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
