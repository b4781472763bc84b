// Draws the window icon from the modules' own artwork: the logo's two
// initials side by side over a dark tile, 64x64 RGBA.
//   make_icon OUT.cpp        writes kWindowIcon as C++ source
//   make_icon --preview OUT.png
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "art/logo.h"
#include "art/window_icon.h"

namespace {

constexpr int kSize = kWindowIconSize;
using Icon = std::array<uint8_t, kSize * kSize * 4>;

Icon Draw() {
  Icon icon{};
  // A rounded dark tile, so the letters read on light and dark panels alike.
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int dx = x < 6 ? 6 - x : x > kSize - 7 ? x - (kSize - 7) : 0;
      const int dy = y < 6 ? 6 - y : y > kSize - 7 ? y - (kSize - 7) : 0;
      if (dx * dx + dy * dy > 36) continue;
      uint8_t* p = &icon[(y * kSize + x) * 4];
      p[0] = 16;
      p[1] = 16;
      p[2] = 24;
      p[3] = 255;
    }
  }
  // The two 48x64 initials at two thirds of their size (32x43), one beside the other.
  const uint8_t* letters[2] = {kLogoInitialV, kLogoInitialK};
  constexpr int kW = 32, kH = 43, kTop = (kSize - kH) / 2;
  for (int i = 0; i < 2; ++i) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // The mean of the source pixels under this one; their share sets the edge blend.
        int r = 0, g = 0, b = 0, n = 0, covered = 0;
        for (int sy = y * 64 / kH; sy < (y + 1) * 64 / kH; ++sy) {
          for (int sx = x * 48 / kW; sx < (x + 1) * 48 / kW; ++sx) {
            ++covered;
            const uint8_t c = letters[i][sy * 48 + sx];
            if (c == 0) continue;
            r += kLogoPalette[c * 3] * 255 / 63;
            g += kLogoPalette[c * 3 + 1] * 255 / 63;
            b += kLogoPalette[c * 3 + 2] * 255 / 63;
            ++n;
          }
        }
        if (n == 0) continue;
        uint8_t* p = &icon[((kTop + y) * kSize + i * kW + x) * 4];
        const int a = 255 * n / covered;   // blend the letter's edge over the tile
        p[0] = static_cast<uint8_t>((r / n * a + p[0] * (255 - a)) / 255);
        p[1] = static_cast<uint8_t>((g / n * a + p[1] * (255 - a)) / 255);
        p[2] = static_cast<uint8_t>((b / n * a + p[2] * (255 - a)) / 255);
        p[3] = 255;
      }
    }
  }
  return icon;
}

bool WritePng(const char* path, const Icon& icon) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSize; ++y) png_write_row(png, const_cast<uint8_t*>(&icon[y * kSize * 4]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool WriteCpp(const char* path, const Icon& icon) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  std::fprintf(f, "// Made by art/icon/make_icon.cpp; do not edit.\n#include \"art/window_icon.h\"\n\n");
  std::fprintf(f, "const uint8_t kWindowIcon[kWindowIconSize * kWindowIconSize * 4] = {");
  for (size_t i = 0; i < icon.size(); ++i) std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n " : " ", icon[i]);
  std::fprintf(f, "\n};\n");
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Icon icon = Draw();
  if (argc == 3 && std::strcmp(argv[1], "--preview") == 0) {
    if (WritePng(argv[2], icon)) return 0;
  } else if (argc == 2) {
    if (WriteCpp(argv[1], icon)) return 0;
  } else {
    std::fprintf(stderr, "usage: make_icon OUT.cpp | make_icon --preview OUT.png\n");
    return 2;
  }
  std::fprintf(stderr, "make_icon: cannot write %s\n", argv[argc - 1]);
  return 1;
}
