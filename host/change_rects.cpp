/*
 * Turns the changed blocks of a picture into a short list of rectangles, trading extra pixels
 * against extra requests. Plan goes down the rows, joins each row's runs over small gaps, and lets
 * each run extend an open rectangle or start a new one. A last pass merges neighbours in the list
 * until it fits the limit. The result lives in a member, so the next Plan call overwrites it.
 */
#include "host/change_rects.h"

#include <algorithm>
#include <cstdint>

const std::vector<ChangeRect>& ChangeRects::Plan(const VgaChanges& changed, int width, int height, double scale) {
  std::vector<ChangeRect>& rects = rects_;
  rects.clear();
  // Picture pixels that cost as much as a request.
  const long slack = std::max(1L, static_cast<long>(kRequestCost / std::max(scale, 1.0)));
  const int blocks = (width + kChangeBlock - 1) / kChangeBlock;
  open_.clear();
  for (int y = 0; y < height; ++y) {
    if (!changed.RowChanged(y)) {
      // An unchanged row ends all open rectangles, so none grows across it.
      open_.clear();
      continue;
    }
    // The row's runs of changed blocks, those with a short gap between them joined.
    runs_.clear();
    const int first = changed.left[static_cast<size_t>(y)] / kChangeBlock;
    const int end = std::min<int>((changed.right[static_cast<size_t>(y)] + kChangeBlock - 1) / kChangeBlock, blocks);
    for (int b = changed.NextBlock(y, first, end, true); b < end; b = changed.NextBlock(y, b, end, true)) {
      const int e = changed.NextBlock(y, b, end, false);
      // Without the run's end columns that kept their pixels.
      const int x0 = changed.FirstChanged(y, b), x1 = std::min(changed.EndChanged(y, e - 1), width);
      // At scale 2 the slack is 128 picture pixels, so a gap of up to 128 columns is bridged.
      if (!runs_.empty() && x0 - runs_.back().second <= slack) runs_.back().second = x1;
      else runs_.emplace_back(x0, x1);
      b = e;
    }
    next_open_.clear();
    for (const auto& [x0, x1] : runs_) {
      // Onto the rectangle above (or beside) that it wastes the least on.
      size_t best = SIZE_MAX;
      // One above the slack, so that a waste equal to the slack still joins.
      long best_waste = slack + 1;
      for (size_t k : open_) {
        const ChangeRect& a = rects[k];
        const int ux0 = std::min(a.x, x0), ux1 = std::max(a.x + a.w, x1);
        // An earlier run of this row may already have stretched the rectangle down to row y; then
        // its height stays.
        const int h = a.y + a.h == y + 1 ? a.h : a.h + 1;
        // Area of the union less what both parts cover: columns 10..29 of rows 5..7 with a run
        // 12..33 on row 8 give 24 * 4 - 60 - 22 = 14.
        const long waste = static_cast<long>(ux1 - ux0) * h - static_cast<long>(a.w) * a.h - (x1 - x0);
        if (waste < best_waste) {
          best_waste = waste;
          best = k;
        }
      }
      if (best == SIZE_MAX) {
        rects.push_back(ChangeRect{x0, y, x1 - x0, 1});
        next_open_.push_back(rects.size() - 1);
        continue;
      }
      ChangeRect& a = rects[best];
      const int ux0 = std::min(a.x, x0), ux1 = std::max(a.x + a.w, x1);
      a.x = ux0;
      a.w = ux1 - ux0;
      a.h = y + 1 - a.y;
      // Two runs can join the same rectangle, which must be listed once only.
      if (std::find(next_open_.begin(), next_open_.end(), best) == next_open_.end()) next_open_.push_back(best);
    }
    open_.swap(next_open_);
  }
  // Too many requests: join the two neighbours that add the least area until few are left.
  while (rects.size() > kMostRects) {
    size_t best = 0;
    long best_cost = -1;
    for (size_t i = 0; i + 1 < rects.size(); ++i) {
      const ChangeRect& a = rects[i];
      const ChangeRect& b = rects[i + 1];
      const int x0 = std::min(a.x, b.x), x1 = std::max(a.x + a.w, b.x + b.w);
      const int y0 = std::min(a.y, b.y), y1 = std::max(a.y + a.h, b.y + b.h);
      const long added =
          static_cast<long>(x1 - x0) * (y1 - y0) - static_cast<long>(a.w) * a.h - static_cast<long>(b.w) * b.h;
      if (best_cost < 0 || added < best_cost) {
        best_cost = added;
        best = i;
      }
    }
    ChangeRect& a = rects[best];
    const ChangeRect& b = rects[best + 1];
    const int x0 = std::min(a.x, b.x), x1 = std::max(a.x + a.w, b.x + b.w);
    const int y0 = std::min(a.y, b.y), y1 = std::max(a.y + a.h, b.y + b.h);
    a = ChangeRect{x0, y0, x1 - x0, y1 - y0};
    // Erasing in place keeps the list's order, so the next round again compares rectangles that
    // started near each other.
    rects.erase(rects.begin() + static_cast<long>(best) + 1);
  }
  return rects;
}
