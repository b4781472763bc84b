// The device-independent half of the line-drawing library, shared by the
// virtual PC and the real DOS build: the driver tables, the driver image and
// file checks, the choice of a mode and the state it leaves, the error texts,
// the clip window, the colour and the line stepping. Each side keeps its own
// hardware access (detection of the older adapters, the pixel writes).
//
// Freestanding: no hosted library, no exceptions, no allocation.
#pragma once

#include <cstdint>

#include "platform/graph.h"
#include "platform/graph_state.h"

// A mode of the planar driver: the BIOS mode behind it, its size and colours.
struct PlanarDriverMode {
  int16_t driver, mode;
  uint8_t bios_mode;
  uint8_t colour_mask;
  bool mono;
  uint16_t width, height;
};

int16_t RegisterDriverImage(GraphState& g, const uint8_t* image);
// The video BIOS's answers: VGA and MCGA by display combination, then the EGA
// family; driver stays kGraphNotDetected when neither answers.
void DetectByBios(Pc& pc, int16_t& driver, int16_t& mode);
// Finds the driver, reads its file when it is not linked, and checks that the
// adapter (a driver number, 0 for none) fits and the mode exists. On a
// failure sets g.result and returns nullptr.
const PlanarDriverMode* ChoosePlanarMode(Pc& pc, GraphState& g, int16_t driver, int16_t mode,
                                         const uint8_t* path, int16_t adapter);
// The state once the BIOS has entered `m`'s mode.
void EnterPlanarMode(GraphState& g, const PlanarDriverMode& m, uint16_t width, uint16_t height);
void FreeLoadedDriver(Pc& pc, GraphState& g);
void GraphErrorMessage(const GraphState& g, int16_t code, uint8_t out[256]);
void SetClipWindowState(GraphState& g, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip);
void SetDrawColorState(GraphState& g, uint16_t colour);

// Midpoint stepping from (x, y) along the longer axis: one pixel per step of
// it, put(x, y) for each.
template <class Put>
void StepLine(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t step_x, int32_t step_y, Put put) {
  if (dx >= dy) {
    int32_t d = 2 * dy - dx;
    for (int32_t i = 0; i <= dx; ++i) {
      put(x, y);
      if (d > 0) {
        y += step_y;
        d -= 2 * dx;
      }
      d += 2 * dy;
      x += step_x;
    }
  } else {
    int32_t d = 2 * dx - dy;
    for (int32_t i = 0; i <= dy; ++i) {
      put(x, y);
      if (d > 0) {
        x += step_x;
        d -= 2 * dy;
      }
      d += 2 * dx;
      y += step_y;
    }
  }
}

// Steps a line from window coordinates, calling plot(x, y) in screen
// coordinates for each pixel inside what may be drawn; returns their number.
template <class Plot>
uint32_t WalkLine(const GraphState& g, int16_t x1, int16_t y1, int16_t x2, int16_t y2, Plot plot) {
  // What may be drawn: the window when clipping, the screen in any case.
  const int32_t left = g.clip ? g.window_x1 : 0, top = g.clip ? g.window_y1 : 0;
  const int32_t right = g.clip ? g.window_x2 : g.width - 1, bottom = g.clip ? g.window_y2 : g.height - 1;
  const int32_t x = x1 + g.window_x1, y = y1 + g.window_y1;
  const int32_t x_end = x2 + g.window_x1, y_end = y2 + g.window_y1;
  const int32_t dx = x_end > x ? x_end - x : x - x_end, dy = y_end > y ? y_end - y : y - y_end;
  const int32_t step_x = x < x_end ? 1 : -1, step_y = y < y_end ? 1 : -1;
  // Every pixel lies between the two ends: both inside, no pixel needs a look.
  const bool inside = x >= left && x <= right && x_end >= left && x_end <= right && y >= top && y <= bottom &&
                      y_end >= top && y_end <= bottom;
  if (inside) {
    StepLine(x, y, dx, dy, step_x, step_y, plot);
    return static_cast<uint32_t>((dx >= dy ? dx : dy) + 1);
  }
  uint32_t plotted = 0;
  StepLine(x, y, dx, dy, step_x, step_y, [&](int32_t px, int32_t py) {
    if (px >= left && px <= right && py >= top && py <= bottom) {
      plot(px, py);
      ++plotted;
    }
  });
  return plotted;
}
