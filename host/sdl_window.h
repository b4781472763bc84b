// The window: SDL2, the picture at 4:3 with black borders, input from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/presenter.h"

struct WindowOptions {
  std::string title;
  std::string program;    // for notes on stderr (default: the program's own name)
  int scale = 0;          // window of 320x240 times this; 0: fit the screen
  bool fullscreen = false;
  bool smooth = false;    // linear filtering instead of whole pixels
  // An X window made by someone else (XScreenSaver) to draw into: its size,
  // no title, and none of its input goes to the module.
  uint64_t foreign_window = 0;
};

// Null with a message when no window can be opened.
std::unique_ptr<Presenter> OpenSdlWindow(const WindowOptions& options, std::string& error);
