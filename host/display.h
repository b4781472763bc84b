// What the monitor shows for the machine's current mode, and the raw dump of it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vga.h"

struct Pc;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;       // colour numbers into rgb
  std::array<uint8_t, 768> rgb{};    // 8-bit red, green, blue per colour number
};

// The monitor's picture: 320x200 in mode 13h, the planar modes at their own
// size (640x480 for 11h and 12h, 640x350, 640x200, 320x200),
// 640x400 (8x16 cells) in the text modes.
void RenderPicture(Pc& pc, Picture& out);
// The picture's size in the machine's current mode.
void PictureSize(Pc& pc, int& width, int& height);
// Renders rows first..end-1 (columns x0..x1-1 of them, whole character cells
// in text modes) again into a picture of the current mode's size; the
// colours are not touched.
void RenderPictureRows(Pc& pc, Picture& out, int first, int end, int x0 = 0, int x1 = 640);
// Renders again the changed blocks of every changed row, as RenderPictureRows.
void RenderPictureChanges(Pc& pc, Picture& out, const VgaChanges& changes);
// The mode's pixel values, one byte per pixel (text: 4000 character and
// attribute bytes), then the 768 DAC bytes.
std::vector<uint8_t> RawDisplay(Pc& pc);
// A cheap fingerprint of what the monitor shows, to present only on change.
uint64_t DisplayFingerprint(Pc& pc);
