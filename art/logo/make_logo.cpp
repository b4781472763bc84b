// Draws the maker's logo: the initials V (red) and K (green) as large block letters in
// relief, the word "Software" below in blue serif letters, and the two initials again at
// sprite size.  Writes them as C++ data for the art library (--cpp FILE) and as pictures to
// look at (--preview DIR).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "art/logo.h"
#include "art/logo/glyphs.h"
#include "art/logo/letters.h"
#include "tools/pcxenc/pcxenc.h"

namespace {

using logoart::Glyph;
using logoart::Letter;
using logoart::Material;
using logoart::Shot;
using logoart::Vec;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Colour ramps of the palette: registers first..first+count-1, darkest first.
struct Ramp {
  int first;
  int count;
};
// The order matches the enum below and the list in Materials(): one index selects a ramp and its
// material. The ramps must not overlap, or RampOf could not tell them apart.
constexpr Ramp kRamps[] = {{1, 63}, {64, 63}, {127, 63}};
enum { kRed, kGreen, kBlue };

std::vector<Material> Materials() {
  return {Material{{1.0, 0.10, 0.06}, 0.72, 0.55}, Material{{0.10, 0.92, 0.18}, 0.72, 0.55},
          Material{{0.16, 0.34, 1.0}, 0.70, 0.60}};
}

std::vector<std::array<double, 3>> Palette() {
  const std::vector<Material> materials = Materials();
  std::vector<std::array<double, 3>> palette(256, {0, 0, 0});
  // Levels start at 1/63 rather than 0, so black is left to register 0, and the last register of
  // each ramp has level 1. For red, the turn towards white starts at register 46, since 46/63 is
  // the first level above 0.72.
  for (int m = 0; m < 3; ++m)
    for (int i = 0; i < kRamps[m].count; ++i)
      palette[kRamps[m].first + i] = materials[m].At(static_cast<double>(i + 1) / kRamps[m].count);
  return palette;
}

// Shading, extrusion and the gradient's top and bottom keep their defaults; callers set what
// differs.
Letter Place(const Glyph& glyph, Vec origin, double scale, int material) {
  Letter letter;
  letter.pieces = glyph.pieces;
  letter.origin = origin;
  letter.scale = scale;
  letter.material = material;
  return letter;
}

std::vector<Letter> LogoLetters() {
  std::vector<Letter> letters;
  const double big = 0.94;
  logoart::Shading block;
  block.face_top = 0.84;
  block.face_bottom = 0.5;
  block.bevel = 2.6;
  block.side_right = 0.34;
  block.side_down = 0.17;
  block.side_fade = 0;
  const Glyph v = logoart::BlockV();
  const Glyph k = logoart::BlockK();
  const double gap = 12;
  const Vec extrude{9, 8};
  // The depth counts as part of the width, so the solid as a whole is centred: 238 * 0.94 + 9 =
  // 232.72 pixels, which leaves 43.64 on the left.
  const double span = (v.advance + gap + k.advance) * big + extrude.x;
  const double left = (kWidth - span) / 2;
  Letter lv = Place(v, {left, 12}, big, kRed);
  Letter lk = Place(k, {left + (v.advance + gap) * big, 12}, big, kGreen);
  for (Letter* l : {&lv, &lk}) {
    l->shading = block;
    l->extrude = extrude;
    l->top = 0;
    l->bottom = 100;
    letters.push_back(*l);
  }

  const char* word = "Software";
  const double small = 0.32;
  const double track = 4;
  double width = 0;
  // The word is measured before it is placed. Tracking is added between letters but not after the
  // last: 694 + 7 * 4 = 722 units, or about 231 pixels, nearly the width of the initials above.
  for (const char* c = word; *c; ++c) width += logoart::Serif(*c).advance + (c[1] ? track : 0);
  double x = (kWidth - width * small) / 2;
  const double baseline = 188;
  logoart::Shading serif;
  serif.face_top = 0.98;
  serif.face_bottom = 0.58;
  serif.bevel = 0;
  serif.side_right = 0.36;
  serif.side_down = 0.2;
  serif.side_fade = 0;
  for (const char* c = word; *c; ++c) {
    const Glyph g = logoart::Serif(*c);
    // Letters have their baseline at 100 units, so the origin lies 32 pixels above it, at y = 156.
    Letter l = Place(g, {x, baseline - 100 * small}, small, kBlue);
    l.shading = serif;
    l.extrude = {3, 3};
    // Capitals start near -45, so the gradient runs over their height too and lower-case letters
    // begin part of the way down it.
    l.top = -45;
    l.bottom = 100;
    letters.push_back(l);
    x += (g.advance + track) * small;
  }
  return letters;
}

// Pixels of the shot as registers: black, or the nearest colour of the ramp of the
// material that most of the pixel's samples hit.
std::vector<uint8_t> Quantize(const Shot& shot, const std::vector<std::array<double, 3>>& palette) {
  // Pixels that no sample hit stay at register 0.
  std::vector<uint8_t> pixels(shot.rgb.size(), 0);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (shot.material[i] < 0) continue;
    const Ramp ramp = kRamps[shot.material[i]];
    // The search stays in one ramp, so an edge pixel where two colours mix does not pick a shade
    // from a third.
    const int best = logoart::Nearest(shot.rgb[i], palette, ramp.first, ramp.count);
    // Compares the two candidates, black first, so black wins a tie. Faint edge pixels whose
    // colour lies nearer to black than to the best shade become 0.
    const int black = logoart::Nearest(shot.rgb[i], {palette[0], palette[best]}, 0, 2);
    pixels[i] = black == 0 ? 0 : static_cast<uint8_t>(best);
  }
  return pixels;
}

int RampOf(uint8_t colour) {
  for (int m = 0; m < 3; ++m)
    if (colour >= kRamps[m].first && colour < kRamps[m].first + kRamps[m].count) return m;
  // Black and the registers above the ramps belong to none, so Even leaves them alone.
  return -1;
}

// Evens out the rows for the run-length encoding where the eye cannot tell: neighbouring
// runs one shade apart in the same ramp take the colour of the longer run.
void Even(std::vector<uint8_t>& pixels, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &pixels[static_cast<std::size_t>(y) * width];
    // A merged run can match or come within one shade of its neighbours, so the row is scanned
    // again from the left after each change. Every merge leaves at least one run fewer, so this
    // ends.
    for (bool changed = true; changed;) {
      changed = false;
      int start = 0;
      while (start < width && !changed) {
        int end = start;
        while (end < width && row[end] == row[start]) ++end;
        int next_end = end;
        while (next_end < width && row[next_end] == row[end]) ++next_end;
        // `end` is checked before row[end] is read.
        if (end < width && RampOf(row[start]) >= 0 && RampOf(row[start]) == RampOf(row[end]) &&
            std::abs(row[start] - row[end]) == 1) {
          // On a tie the left run wins: 20 20 20 21 21 becomes five times 20. Merges can add up,
          // so a pixel may move by more than one shade: one 20, two 21 and four 22 end as seven
          // 22.
          if (end - start >= next_end - end) {
            std::fill(row + end, row + next_end, row[start]);
          } else {
            std::fill(row + start, row + end, row[end]);
          }
          changed = true;
        }
        start = end;
      }
    }
  }
}

auto Black() {
  return [](double, double) { return std::array<double, 3>{0, 0, 0}; };
}

// Inclusive bounds; both stay -1 when nothing is drawn.
struct Rows {
  int first = -1;
  int last = -1;
};

Rows UsedRows(const std::vector<uint8_t>& pixels, int width, int height) {
  Rows rows;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[static_cast<std::size_t>(y) * width + x] != 0) {
        if (rows.first < 0) rows.first = y;
        rows.last = y;
      }
  return rows;
}

// One initial as a 48x64 sprite frame whose drawn rows are exactly first..last: the scale
// is searched for the height, then the letter is moved by whole rows.
bool DrawInitial(const Glyph& glyph, int material, int first, int last, const std::vector<std::array<double, 3>>& palette,
                 std::vector<uint8_t>* frame) {
  const std::vector<Material> materials = Materials();
  logoart::Shading shading;
  shading.face_top = 1.0;
  shading.face_bottom = 0.55;
  shading.bevel = 1.1;
  shading.side_right = 0.36;
  shading.side_down = 0.2;
  shading.side_fade = 0.2;
  const Vec extrude{3, 2.5};
  // The drawn height is about 100 units plus the depth; look around that.
  const double guess = (last - first + 1 - extrude.y) / 100;
  for (double scale = guess - 0.02; scale < guess + 0.02; scale += 0.001) {
    // Centres the letter together with its depth in the 48 columns.
    const double left = (48 - glyph.advance * scale - extrude.x) / 2;
    Letter l = Place(glyph, {left, 10}, scale, material);
    l.shading = shading;
    l.extrude = extrude;
    Shot shot = logoart::Render({l}, materials, 48, 64, 6, Black());
    std::vector<uint8_t> pixels = Quantize(shot, palette);
    const Rows rows = UsedRows(pixels, 48, 64);
    // What counts is the height after quantizing, since faint edge rows may have turned black.
    if (rows.first < 0 || rows.last - rows.first != last - first) continue;
    // Moving by whole rows keeps the position within the pixel grid, so the edges are sampled as
    // before and the height holds.
    l.origin.y += first - rows.first;
    shot = logoart::Render({l}, materials, 48, 64, 6, Black());
    *frame = Quantize(shot, palette);
    // Checked again because the move could push rows out of the frame. On failure `frame` may hold
    // a rejected attempt, so it is of use only after true.
    const Rows moved = UsedRows(*frame, 48, 64);
    if (moved.first == first && moved.last == last) return true;
  }
  return false;
}

void WriteArray(std::FILE* out, const char* declaration, const uint8_t* data, std::size_t size) {
  std::fprintf(out, "%s = {", declaration);
  // 24 values to a line. The comma after the last one is allowed in an initializer.
  for (std::size_t i = 0; i < size; ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n  " : "", data[i]);
  std::fprintf(out, "\n};\n\n");
}

int Usage() {
  std::fprintf(stderr, "usage: make_logo [--cpp FILE] [--preview DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cpp_path;
  std::string preview_dir;
  for (int i = 1; i < argc; ++i) {
    // An option without its value falls through to the usage message.
    if (std::strcmp(argv[i], "--cpp") == 0 && i + 1 < argc) {
      cpp_path = argv[++i];
    } else if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
      preview_dir = argv[++i];
    } else {
      return Usage();
    }
  }
  if (cpp_path.empty() && preview_dir.empty()) return Usage();

  const std::vector<std::array<double, 3>> palette = Palette();
  const std::array<uint8_t, 768> dac = logoart::Dac(palette);
  std::array<uint8_t, 768> pcx_palette{};
  // 6-bit values become the 8-bit ones of the PCX file; the highest, 63 * 4 = 252, still fits a
  // byte.
  for (std::size_t i = 0; i < 768; ++i) pcx_palette[i] = static_cast<uint8_t>(dac[i] * 4);

  const Shot shot = logoart::Render(LogoLetters(), Materials(), kWidth, kHeight, 4, Black());
  std::vector<uint8_t> picture = Quantize(shot, palette);
  // Has to come before the encoding, whose size depends on the runs. The sprite frames are not
  // evened.
  Even(picture, kWidth, kHeight);
  std::vector<uint8_t> initial_v, initial_k;
  // The V must fill 39 rows and the K 40; both start at row 12.
  if (!DrawInitial(logoart::BlockV(), kRed, 12, 50, palette, &initial_v) ||
      !DrawInitial(logoart::BlockK(), kGreen, 12, 51, palette, &initial_k)) {
    std::fprintf(stderr, "make_logo: no scale fits the initials into their sprite rows\n");
    return 1;
  }
  const pcxenc::Picture pcx_picture{kWidth, kHeight, picture, pcx_palette};
  const auto pcx = pcxenc::EncodePcxToSize(pcx_picture, kLogoPcxSize);

  // The pictures are written even when the size is missed, to show what needs changing.
  if (!preview_dir.empty()) {
    const auto sizes = pcxenc::EncodedSizes(pcx_picture);
    const long black = std::count(picture.begin(), picture.end(), 0);
    std::printf("make_logo: smallest encoding %zu bytes, %.1f %% of the pixels colour 0\n",
                sizes ? sizes->smallest : 0, 100.0 * black / picture.size());
    const std::string dir = preview_dir + "/";
    // Stops at the first file that fails. Without an encoded picture the PCX file is left out,
    // which does not count as a failure here.
    const bool ok = logoart::WritePng(dir + "logo.png", kWidth, kHeight, picture, dac, 1) &&
                    logoart::WritePng(dir + "logo_x3.png", kWidth, kHeight, picture, dac, 3) &&
                    logoart::WritePng(dir + "initial_v.png", 48, 64, initial_v, dac, 6) &&
                    logoart::WritePng(dir + "initial_k.png", 48, 64, initial_k, dac, 6) &&
                    (!pcx || pcxenc::WriteFileBytes(dir + "logo.pcx", *pcx));
    if (!ok) {
      std::fprintf(stderr, "make_logo: cannot write the previews into %s\n", preview_dir.c_str());
      return 1;
    }
  }
  // From here on pcx holds a value, which the array output below relies on.
  if (!pcx) {
    std::fprintf(stderr, "make_logo: the picture cannot be encoded in %u bytes\n", kLogoPcxSize);
    return 1;
  }

  if (!cpp_path.empty()) {
    // The data goes to a temporary file that takes the final name only once it is complete, so a
    // failed write leaves no half-written source under that name.
    const std::string temporary = cpp_path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
      std::fprintf(stderr, "make_logo: cannot write %s\n", temporary.c_str());
      return 1;
    }
    // The written source needs this header: its extern declarations give the const arrays external
    // linkage, which they would otherwise lack in C++.
    std::fprintf(out, "// Made by art/logo/make_logo.cpp at build time.\n#include \"art/logo.h\"\n\n");
    WriteArray(out, "const uint8_t kLogoPcx[kLogoPcxSize]", pcx->data(), pcx->size());
    // The 6-bit values, not the ones multiplied by 4 for the PCX file.
    WriteArray(out, "const uint8_t kLogoPalette[768]", dac.data(), dac.size());
    WriteArray(out, "const uint8_t kLogoInitialV[3072]", initial_v.data(), initial_v.size());
    WriteArray(out, "const uint8_t kLogoInitialK[3072]", initial_k.data(), initial_k.size());
    // Closing comes first, so that write errors are noticed before the rename.
    if (std::fclose(out) != 0 || std::rename(temporary.c_str(), cpp_path.c_str()) != 0) {
      std::fprintf(stderr, "make_logo: cannot write %s\n", cpp_path.c_str());
      return 1;
    }
  }
  return 0;
}
