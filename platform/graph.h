// The 16-colour line-drawing library: adapter detection, start-up of a
// graphics mode through a driver, a clip window, a draw colour and lines.
//
// The driver for EGA and VGA adapters (the planar modes) is an image a module
// links in and registers; every other adapter needs a driver file, looked for
// in the driver path (the current directory when the path is empty). This
// platform has drawing code for the planar family only, so another family's
// file is refused as invalid.
//
// Freestanding: modules include this header; platform/graph.cpp implements it.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// Driver numbers, as DetectGraphics reports them and InitGraph takes them.
constexpr int16_t kGraphDetect = 0;   // InitGraph: detect the adapter first
constexpr int16_t kGraphCga = 1, kGraphMcga = 2, kGraphEga = 3, kGraphEga64 = 4, kGraphEgaMono = 5,
                  kGraphHercMono = 7, kGraphAtt400 = 8, kGraphVga = 9, kGraphPc3270 = 10;

// Mode numbers of the planar driver.
constexpr int16_t kGraphEgaLo = 0, kGraphEgaHi = 1;                     // EGA, EGA 64K: 640x200, 640x350
constexpr int16_t kGraphEgaMonoHi = 3;                                  // 640x350, 2 colours
constexpr int16_t kGraphVgaLo = 0, kGraphVgaMed = 1, kGraphVgaHi = 2;   // 640x200, 640x350, 640x480

// Result codes (LastGraphError).
constexpr int16_t kGraphOk = 0, kGraphNoInit = -1, kGraphNotDetected = -2, kGraphFileNotFound = -3,
                  kGraphInvalidDriver = -4, kGraphNoLoadMem = -5, kGraphNoScanMem = -6,
                  kGraphNoFloodMem = -7, kGraphFontNotFound = -8, kGraphNoFontMem = -9,
                  kGraphInvalidMode = -10, kGraphError = -11, kGraphIoError = -12,
                  kGraphInvalidFont = -13, kGraphInvalidFontNum = -14, kGraphInvalidVersion = -18;

// A driver image, linked or read from a file: a 16-byte header, then the
// driver's own data.
//   0..7  "MVXGDRV" and 1Ah
//   8     format version (kGraphDriverVersion)
//   9     family: 1 planar (EGA, VGA), 2 CGA and MCGA, 3 Hercules, 4 AT&T, 5 PC3270
//   10..11 size of the whole image, little-endian
//   12..15 zero
constexpr uint8_t kGraphDriverVersion = 1;
constexpr uint16_t kGraphDriverHeader = 16;
enum : uint8_t {
  kFamilyPlanar = 1,
  kFamilyCga = 2,
  kFamilyHercules = 3,
  kFamilyAtt = 4,
  kFamilyPc3270 = 5,
};
// The planar driver a module links in.
extern const uint8_t kPlanarDriverImage[];

// Registers a linked driver image; InitGraph then uses it for the adapters of
// its family instead of a file. Returns the family, or a negative code for an
// image that is no driver.
int16_t RegisterLinkedDriver(Pc& pc, const uint8_t* image);
// The adapter and its best mode; driver -2 and code -2 when there is none.
void DetectGraphics(Pc& pc, int16_t& driver, int16_t& mode);
// Enters the driver's mode, cleared to colour 0 with its default 16 colours;
// `path` is a length-prefixed DOS directory (empty: the current directory).
void InitGraph(Pc& pc, int16_t& driver, int16_t& mode, const uint8_t* path);
// 0 after a success, a negative code after a failure of the call before.
int16_t LastGraphError(Pc& pc);
// The message for a code, as a length-prefixed string into out[0..255].
void GraphErrorText(Pc& pc, int16_t code, uint8_t out[256]);
// Later coordinates are relative to (x1, y1); with clip on nothing is drawn
// outside the window. A window off the screen is refused with -11.
void SetClipWindow(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip);
// Only the bits the mode has count: 17 is colour 1 in 16 colours.
void SetDrawColor(Pc& pc, uint16_t colour);
// A one-pixel line, both ends included, replacing the pixels under it.
void DrawLine(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Back to the text mode that was in force before InitGraph; -1 if never started.
void CloseGraphics(Pc& pc);
