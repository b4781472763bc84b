#pragma once
// Letters drawn from outlines as shaded solids: a front face with a bevelled rim, and
// sides extruded towards the lower right.  Hosted code shared by the art generators.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace logoart {

struct Vec {
  double x = 0;
  double y = 0;
};

// One piece of a letter in the letter's own units (y downwards).  A letter is the union of
// its pieces.
struct Piece {
  enum class Kind { kStroke, kPolygon, kDisc };
  Kind kind = Kind::kPolygon;
  std::vector<Vec> points;     // stroke: its skeleton; polygon: its outline
  std::vector<double> radii;   // stroke: half its width at each skeleton point
  Vec centre;                  // disc
  double radius = 0;           // disc
};

// A flattened path: lines, cubic curves and elliptic arcs appended point by point.
class Path {
 public:
  explicit Path(Vec start) { points_.push_back(start); }
  Path& LineTo(Vec to);
  Path& CubicTo(Vec c1, Vec c2, Vec to);
  // Arc of the ellipse around `centre` from angle a0 to a1 (degrees, y down, so -90 is the
  // top); starts with a line from the current point to the arc's first point.
  Path& Arc(Vec centre, double rx, double ry, double a0, double a1);
  const std::vector<Vec>& points() const { return points_; }

 private:
  std::vector<Vec> points_;
};

// A broad pen: thin strokes run along `angle` (degrees, y down), full width across it.
struct Nib {
  double thin = 6;
  double thick = 20;
  double angle = -30;
  double power = 1.5;
};

Piece Polygon(std::vector<Vec> outline);
Piece Disc(Vec centre, double radius);
Piece PenStroke(const Path& path, const Nib& nib);
Piece EvenStroke(const Path& path, double width_start, double width_end);

// Linear shading levels in 0..1 (0 black, 1 brightest) for the parts of a solid.
struct Shading {
  double face_top = 0.9;       // face gradient, from the letter's top to its bottom
  double face_bottom = 0.6;
  double bevel = 2;            // width of the bevelled rim in pixels (0: none)
  double side_right = 0.32;    // sides facing right and facing down
  double side_down = 0.16;
  double side_fade = 0.3;      // how much darker the far end of a side is
};

struct Letter {
  std::vector<Piece> pieces;
  Vec origin;              // where the letter's (0, 0) falls in the picture, in pixels
  double scale = 1;        // pixels per unit
  double top = 0;          // the letter's top and bottom in units, for the face gradient
  double bottom = 100;
  Vec extrude{4, 4};       // depth of the solid, in pixels
  Shading shading;
  int material = 0;
};

// Colours of a material at a shading level: dark to full colour, then towards white.
struct Material {
  std::array<double, 3> colour{1, 0, 0};
  double white_from = 0.75;  // level where the colour starts to turn towards white
  double whitest = 0.6;      // how far towards white the brightest level goes
  std::array<double, 3> At(double level) const;
};

// What the samples of one pixel saw.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<std::array<double, 3>> rgb;  // mean colour, background included
  std::vector<int> material;               // the material most samples hit, -1: none
  std::vector<double> coverage;            // the share of samples that hit a letter
};

using Background = std::function<std::array<double, 3>(double x, double y)>;

// Renders the letters with `samples` x `samples` samples per pixel.
Shot Render(const std::vector<Letter>& letters, const std::vector<Material>& materials, int width,
            int height, int samples, const Background& background);

// The nearest of the registers first..first+count-1 (linear RGB, 0..1 in `palette`).
int Nearest(const std::array<double, 3>& rgb, const std::vector<std::array<double, 3>>& palette, int first,
            int count);

// 6-bit DAC values from colours in 0..1.
std::array<uint8_t, 768> Dac(const std::vector<std::array<double, 3>>& palette);

// An indexed PNG, each pixel drawn as a zoom x zoom block; false on failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
              const std::array<uint8_t, 768>& dac, int zoom);

}  // namespace logoart
