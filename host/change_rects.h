// The changed parts of the picture as rectangles to send to the display.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/vga.h"

struct ChangeRect {
  int x, y, w, h;   // picture pixels
};

// Each rectangle costs a request to the X server and each window pixel a
// copy (measured under Xvfb: a request about 0.5 us, a pixel 0.55 ns in wide
// rows and up to 2.6 ns in the short rows changes mostly come in), so changed
// blocks are joined where the pixels added cost less than the request saved.
// Every changed block lies in some rectangle.
class ChangeRects {
 public:
  static constexpr double kRequestCost = 256;    // in window pixels
  static constexpr size_t kMostRects = 128;      // requests of one present at most
  // `scale`: the window pixels a picture pixel becomes.
  const std::vector<ChangeRect>& Plan(const VgaChanges& changed, int width, int height, double scale);

 private:
  std::vector<ChangeRect> rects_;
  std::vector<std::pair<int, int>> runs_;   // columns x0..x1-1 of one row
  std::vector<size_t> open_, next_open_;    // rectangles that reach the row above
};
