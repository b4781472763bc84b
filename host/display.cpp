/*
 * Turns the machine's video memory and colour registers into a picture of one byte per pixel with
 * an RGB palette. RenderPicture sets palette, size and buffer and then draws all rows; the two
 * partial renderers write pixels only, so the picture must already have the current mode's size.
 * All three end in RenderSpan, which picks the source by mode. RawDisplay and DisplayFingerprint
 * bypass the rendering and read the memory itself.
 */
#include "host/display.h"

#include <algorithm>
#include <cstring>

#include "host/png_out.h"
#include "host/text_font.h"
#include "platform/machine.h"

namespace {

// Passing the last result in as h chains several blocks into one value. Words are loaded in the
// host's byte order, so values compare only between hosts of the same order.
uint64_t Fnv(const uint8_t* data, size_t n, uint64_t h) {
  // 8 bytes at a time; a fingerprint, not a checksum.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, data + i, 8);
    h = (h ^ v) * 0x100000001B3ull;
  }
  for (; i < n; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace

// Here rather than with the PNG writer: every backend, the browser included, needs it.
void Dac6ToRgb8(const uint8_t dac6[768], uint8_t rgb8[768]) {
  for (int i = 0; i < 768; ++i) {
    unsigned v = dac6[i] & 0x3Fu;
    // Adding 31 rounds to the nearest step: 63 becomes 255, and 32 becomes 130 where plain
    // division would give 129.
    rgb8[i] = uint8_t((v * 255 + 31) / 63);
  }
}

void PictureSize(Pc& pc, int& width, int& height) {
  const uint8_t mode = pc.VideoMode();
  if (mode == 0x13) {
    width = 320;
    height = 200;
  } else if (const PlanarMode* planar = FindPlanarMode(mode)) {
    width = planar->width;
    height = planar->height;
  } else {
    // Any other mode counts as text: 80 by 25 cells of 8 by 16 pixels.
    width = 640;
    height = 400;
  }
}

namespace {

// What a planar pixel value shows: the attribute registers pick the DAC
// register of each of the 16 colours.
void PlanarColours(Pc& pc, const PlanarMode& planar, uint8_t (&map)[256]) {
  // The mask drops bits of planes the mode does not use: with planes 1, value 3 shows attribute 1.
  // All 256 entries are filled, so a pixel byte can index the map without a check.
  for (int i = 0; i < 256; ++i) map[i] = pc.vga.attribute[i & planar.planes & 15] & 0x3F;
}

// Columns x0..x1-1 of row y (whole character cells in text modes); `map` is
// PlanarColours' for planar modes.
void RenderSpan(Pc& pc, uint8_t mode, const uint8_t* map, Picture& out, int y, int x0, int x1) {
  uint8_t* line = out.pixels.data() + static_cast<size_t>(y) * out.width;
  if (mode == 0x13) {
    std::memcpy(line + x0, pc.Linear(kVideoGraphics) + y * 320 + x0, static_cast<size_t>(x1 - x0));
  } else if (map != nullptr) {
    const uint8_t* row = pc.vga.planar.data() + y * kPlanarStride;
    for (int x = x0; x < x1; ++x) line[x] = map[row[x]];
  } else {
    const uint8_t* text = pc.Linear(kVideoText);
    const int row = y / 16;
    // Rounds outwards to whole cells: columns 10..16 redraw cells 1 and 2, pixels 8..23. The line
    // must therefore have room up to the next multiple of 8.
    for (int col = x0 / 8; col < (x1 + 7) / 8; ++col) {
      const uint8_t ch = text[(row * 80 + col) * 2];
      const uint8_t attr = text[(row * 80 + col) * 2 + 1];
      const uint8_t fg = pc.vga.attribute[attr & 15] & 0x3F;
      // Only three bits choose the background, so the attribute's top bit has no effect here: 9Fh
      // gives foreground 15 on background 1.
      const uint8_t bg = pc.vga.attribute[(attr >> 4) & 7] & 0x3F;
      const uint8_t bits = TextGlyph(ch)[y % 16];
      for (int x = 0; x < 8; ++x) line[col * 8 + x] = (bits & (0x80 >> x)) ? fg : bg;
    }
  }
}

}  // namespace

void RenderPictureRows(Pc& pc, Picture& out, int first, int end, int x0, int x1) {
  const uint8_t mode = pc.VideoMode();
  first = std::max(first, 0);
  end = std::min(end, out.height);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, out.width);
  // An inverted range would become a huge size in the memcpy of mode 13h, and an empty one could
  // still redraw a text cell.
  if (x0 >= x1) return;
  uint8_t map[256];
  const PlanarMode* planar = mode == 0x13 ? nullptr : FindPlanarMode(mode);
  if (planar != nullptr) PlanarColours(pc, *planar, map);
  for (int y = first; y < end; ++y) RenderSpan(pc, mode, planar != nullptr ? map : nullptr, out, y, x0, x1);
}

void RenderPictureChanges(Pc& pc, Picture& out, const VgaChanges& changes) {
  const uint8_t mode = pc.VideoMode();
  uint8_t map[256];
  const PlanarMode* planar = mode == 0x13 ? nullptr : FindPlanarMode(mode);
  if (planar != nullptr) PlanarColours(pc, *planar, map);
  const int blocks = (out.width + kChangeBlock - 1) / kChangeBlock;
  for (int y = 0; y < out.height; ++y) {
    if (!changes.RowChanged(y)) continue;
    // The right edge is exclusive and rounded up to a block, so a partly changed last block is
    // included.
    const int end = std::min<int>((changes.right[static_cast<size_t>(y)] + kChangeBlock - 1) / kChangeBlock, blocks);
    for (int b = changes.NextBlock(y, changes.left[static_cast<size_t>(y)] / kChangeBlock, end, true); b < end;
         b = changes.NextBlock(y, b, end, true)) {
      const int e = changes.NextBlock(y, b, end, false);
      // The last block may reach past the picture when the width is no multiple of the block size,
      // hence the limit.
      RenderSpan(pc, mode, planar != nullptr ? map : nullptr, out, y, b * kChangeBlock, std::min(e * kChangeBlock, out.width));
      b = e;
    }
  }
}

void RenderPicture(Pc& pc, Picture& out) {
  // The palette is converted only here; after a DAC change the partial renderers leave the old
  // colours in rgb.
  Dac6ToRgb8(pc.vga.dac.data(), out.rgb.data());
  PictureSize(pc, out.width, out.height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  RenderPictureRows(pc, out, 0, out.height);
}

std::vector<uint8_t> RawDisplay(Pc& pc) {
  const uint8_t mode = pc.VideoMode();
  std::vector<uint8_t> raw;
  if (mode == 0x13) raw.assign(pc.Linear(kVideoGraphics), pc.Linear(kVideoGraphics) + 64000);
  else if (const PlanarMode* planar = FindPlanarMode(mode)) {
    for (int y = 0; y < planar->height; ++y) {
      const uint8_t* row = pc.vga.planar.data() + y * kPlanarStride;
      // Rows are stored kPlanarStride bytes apart, so each is copied by itself to leave out what
      // lies beyond the visible width.
      raw.insert(raw.end(), row, row + planar->width);
    }
  } else raw.assign(pc.Linear(kVideoText), pc.Linear(kVideoText) + 4000);
  // Neither mode nor size is recorded, so a reader has to know the mode to find where the DAC
  // bytes begin.
  raw.insert(raw.end(), pc.vga.dac.begin(), pc.vga.dac.end());
  return raw;
}

uint64_t DisplayFingerprint(Pc& pc) {
  const uint8_t mode = pc.VideoMode();
  // The mode goes into the seed, so that equal memory contents shown in different modes start from
  // different values.
  uint64_t h = 0xCBF29CE484222325ull ^ mode;
  if (mode == 0x13) h = Fnv(pc.Linear(kVideoGraphics), 64000, h);
  else if (IsPlanarMode(mode)) h = Fnv(pc.vga.planar.data(), pc.vga.planar.size(), h);
  else h = Fnv(pc.Linear(kVideoText), 4000, h);
  h = Fnv(pc.vga.dac.data(), 768, h);
  // The attribute registers count too, since they can change the colours shown while memory and
  // DAC stay the same.
  return Fnv(pc.vga.attribute.data(), pc.vga.attribute.size(), h);
}
