// The line-drawing library's own variables, kept with the machine of a run
// as the library's data segment would be in the program.
#pragma once

#include <cstdint>

struct GraphState {
  int16_t result = 0;                 // LastGraphError
  const uint8_t* linked = nullptr;    // registered planar driver image
  uint8_t* loaded = nullptr;          // a driver read from a file, on the heap
  uint16_t loaded_size = 0;
  bool started = false;
  uint8_t saved_mode = 3;             // BIOS mode before InitGraph
  int16_t driver = 0, mode = 0;
  uint16_t width = 0, height = 0;     // of the mode
  uint8_t colour_mask = 0x0F;         // the bits a colour number keeps
  bool mono = false;                  // colour 1 is both planes of the monochrome mode
  int16_t window_x1 = 0, window_y1 = 0, window_x2 = 0, window_y2 = 0;
  bool clip = true;
  uint8_t colour = 15;
  char file_name[13] = {};            // the driver file last looked for
};
