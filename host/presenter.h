// A place to show the monitor's picture and take the user's input: the window.
#pragma once

#include <cstdint>
#include <vector>

#include "host/display.h"
#include "platform/vga.h"

struct HostInput {
  // WindowLost: the window was destroyed from outside or the display went away.
  enum class Kind { Key, MouseMove, MouseButton, Quit, WindowLost } kind;
  uint8_t scan = 0;      // set-1 make code
  bool down = false;
  int dx = 0, dy = 0;    // mouse driver units
  uint8_t button = 0;
  const char* why = "";  // WindowLost: what happened, for the one line on stderr
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void Present(const Picture& picture) = 0;
  // Only the parts of the picture in `changed` differ from the last present
  // (its colour list is not used here: the caller has turned colour changes
  // into changed rows). A presenter that cannot do better shows it all.
  virtual void PresentChanges(const Picture& picture, const VgaChanges& changed) {
    (void)changed;
    Present(picture);
  }
  // False while nobody can see the window (minimised, hidden): nothing is presented.
  virtual bool Visible() const { return true; }
  // True once after the window was uncovered, restored or resized: the next
  // present must be whole.
  virtual bool TakeRepaint() { return false; }
  // Input since the last call; `driver_width`/`driver_height` are the mouse
  // driver's coordinate ranges, to turn window movement into driver units.
  virtual void Poll(std::vector<HostInput>& out, int driver_width, int driver_height) = 0;
  // The refresh rate of the host's display: presents never come faster.
  virtual int RefreshHz() const { return 60; }
};
