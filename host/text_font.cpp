// Glyphs come from a Debian console font (PSF2 with a Unicode table), looked up
// by the Unicode value of each character code. Codes the font lacks, or every
// code when no font is installed, show as an outlined box.
#include "host/text_font.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// No single console font has all of code page 437: the VGA fonts of the same
// design are read in turn, each filling only what the ones before lacked.
constexpr const char* kFontPaths[] = {
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
    "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
};

// The two pointers none of the fonts has: solid triangles of 11 rows, 6 pixels wide.
void DrawPointers(std::array<std::array<uint8_t, 16>, 256>& glyphs, std::array<bool, 256>& found) {
  for (uint8_t code : {uint8_t{0x10}, uint8_t{0x11}}) {
    if (found[code]) continue;
    glyphs[code].fill(0);
    for (int y = 0; y < 11; ++y) {
      const int width = 1 + (y < 6 ? y : 10 - y);
      glyphs[code][y + 2] = code == 0x10 ? static_cast<uint8_t>(0xFF00 >> width)          // ►: flat on the left
                                         : static_cast<uint8_t>(((1 << width) - 1) << 1);  // ◄: flat on the right
    }
    found[code] = true;
  }
}

// The Unicode value of each character of code page 437.
constexpr uint16_t kCp437[256] = {
      0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
      0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
      0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
      0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
      0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
      0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
      0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
      0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
      0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
      0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
      0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
      0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
      0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
      0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
      0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
      0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
      0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
      0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
      0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct Font {
  std::array<std::array<uint8_t, 16>, 256> glyphs{};
  Font() {
    for (auto& g : glyphs) {
      g.fill(0);
      g[3] = g[12] = 0x7E;
      for (int y = 4; y < 12; ++y) g[y] = 0x42;
    }
    glyphs[0].fill(0);
    glyphs[' '].fill(0);
    for (const char* path : kFontPaths) Load(path);
    if (found['A']) DrawPointers(glyphs, found);
    // The font's blank for the no-break space if it has none of its own.
    if (!found[0xFF]) glyphs[0xFF].fill(0);
  }

  std::array<bool, 256> found{};

  bool Load(const char* path) {
    gzFile f = gzopen(path, "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
    gzclose(f);
    return data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04 ? LoadPsf1(data, found) : LoadPsf2(data, found);
  }

  // Copies glyph `index` to every code page 437 code that shows `cp`.
  void Map(const std::vector<uint8_t>& data, size_t glyph_at, uint32_t cp, std::array<bool, 256>& found) {
    if (cp == 0) return;
    for (int code = 1; code < 256; ++code) {
      if (kCp437[code] == cp && !found[code]) {
        std::memcpy(glyphs[code].data(), &data[glyph_at], 16);
        found[code] = true;
      }
    }
  }

  // PSF1 (the format of Debian's console-setup fonts): 4-byte header, 256 or
  // 512 glyphs, then per glyph 16-bit code points ended by FFFFh, FFFEh
  // starting sequences.
  bool LoadPsf1(const std::vector<uint8_t>& data, std::array<bool, 256>& found) {
    const uint8_t mode = data[2], size = data[3];
    const size_t count = (mode & 1) ? 512 : 256;
    if (size != 16 || !(mode & 2) || 4 + count * 16 > data.size()) return false;
    size_t at = 4 + count * 16;
    for (size_t glyph = 0; glyph < count && at + 1 < data.size(); ++glyph) {
      bool in_sequence = false;
      while (at + 1 < data.size()) {
        const uint32_t cp = data[at] | (data[at + 1] << 8);
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) in_sequence = true;
        if (!in_sequence) Map(data, 4 + glyph * 16, cp, found);
      }
    }
    return true;
  }

  bool LoadPsf2(const std::vector<uint8_t>& data, std::array<bool, 256>& found) {
    auto le32 = [&](size_t at) {
      return static_cast<uint32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (data[at + 3] << 24));
    };
    if (data.size() < 32 || le32(0) != 0x864AB572u) return false;
    const uint32_t header = le32(8), flags = le32(12), count = le32(16), size = le32(20), height = le32(24),
                   width = le32(28);
    if (height != 16 || width != 8 || size != 16 || !(flags & 1)) return false;
    if (header + static_cast<uint64_t>(count) * size > data.size()) return false;
    // The Unicode table: per glyph, UTF-8 sequences ended by FFh.
    size_t at = header + static_cast<size_t>(count) * size;
    for (uint32_t glyph = 0; glyph < count && at < data.size(); ++glyph) {
      while (at < data.size() && data[at] != 0xFF) {
        uint32_t cp = data[at];
        int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (cp == 0xFE) {   // start of a sequence: skip to the end of this glyph's entry
          while (at < data.size() && data[at] != 0xFF) ++at;
          break;
        }
        cp &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        ++at;
        for (int i = 0; i < extra && at < data.size(); ++i) cp = (cp << 6) | (data[at++] & 0x3F);
        Map(data, header + glyph * size, cp, found);
      }
      ++at;
    }
    return true;
  }
};

const Font& TheFont() {
  static const Font font;   // read-only after first use; shared by every run
  return font;
}

}  // namespace

const uint8_t* TextGlyph(uint8_t code) { return TheFont().glyphs[code].data(); }

uint32_t Cp437ToUnicode(uint8_t code) { return kCp437[code]; }
