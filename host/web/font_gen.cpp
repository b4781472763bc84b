// Writes the text screen's character set as C++ for the browser build, which
// has no console fonts to read: the same glyphs the native host draws.
#include <cstdio>

#include "host/text_font.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.cpp\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  std::fprintf(f, "// Made by font_gen from the console fonts at build time.\n#include <cstdint>\n\n");
  std::fprintf(f, "extern const uint8_t kWebGlyphs[256][16] = {\n");
  for (int c = 0; c < 256; ++c) {
    const uint8_t* g = TextGlyph(static_cast<uint8_t>(c));
    std::fprintf(f, "  {");
    for (int y = 0; y < 16; ++y) std::fprintf(f, "%s0x%02X", y ? ", " : "", g[y]);
    std::fprintf(f, "},\n");
  }
  std::fprintf(f, "};\n\nextern const uint32_t kWebCp437[256] = {\n");
  for (int c = 0; c < 256; ++c) {
    std::fprintf(f, "%s0x%04X,%s", c % 12 == 0 ? "  " : " ", Cp437ToUnicode(static_cast<uint8_t>(c)),
                 c % 12 == 11 ? "\n" : "");
  }
  std::fprintf(f, "\n};\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
