// A place to show the monitor's picture and take the user's input: the window.
#pragma once

#include <cstdint>
#include <vector>

#include "host/display.h"

struct HostInput {
  enum class Kind { Key, MouseMove, MouseButton, Quit } kind;
  uint8_t scan = 0;      // set-1 make code
  bool down = false;
  int dx = 0, dy = 0;    // mouse driver units
  uint8_t button = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void Present(const Picture& picture) = 0;
  // Input since the last call; `driver_width`/`driver_height` are the mouse
  // driver's coordinate ranges, to turn window movement into driver units.
  virtual void Poll(std::vector<HostInput>& out, int driver_width, int driver_height) = 0;
  // The refresh rate of the host's display: presents never come faster.
  virtual int RefreshHz() const { return 60; }
};
