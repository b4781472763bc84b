/*
 * Turns letter outlines into antialiased pictures of shaded solids, and those into palette
 * registers and PNG files. Paths are flattened to points, and strokes store a radius for each
 * point, so that any letter reduces to a signed distance that is negative inside. Rendering first
 * samples this distance into one grid per letter, then searches the grid at each picture sample
 * for the nearest front face or side, shades it and averages the colours. Outlines use letter
 * units, whereas grids, bevels and extrusion use pixels; the change of units happens when a grid
 * is made.
 */
#include "art/logo/letters.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace logoart {
namespace {

constexpr double kPi = 3.14159265358979323846;

Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec Mul(Vec a, double k) { return {a.x * k, a.y * k}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }

// Distance from p to the segment; `along` receives the position of the nearest point, 0 at a and 1
// at b. Clamping it gives strokes round ends, which reach half the width past the end points. A
// segment of no length counts as the point a.
double SegmentDistance(Vec p, Vec a, Vec b, double* along) {
  const Vec ab = Sub(b, a);
  const double len2 = Dot(ab, ab);
  double t = len2 > 0 ? Dot(Sub(p, a), ab) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  *along = t;
  return Length(Sub(p, Add(a, Mul(ab, t))));
}

// Signed distance in units: negative inside.
double PieceDistance(const Piece& piece, Vec p) {
  switch (piece.kind) {
    case Piece::Kind::kDisc:
      return Length(Sub(p, piece.centre)) - piece.radius;
    case Piece::Kind::kStroke: {
      double best = std::numeric_limits<double>::max();
      // A single point has no segment for the loop below, so it is treated as a disc.
      if (piece.points.size() == 1) return Length(Sub(p, piece.points[0])) - piece.radii[0];
      for (std::size_t i = 0; i + 1 < piece.points.size(); ++i) {
        double t = 0;
        const double d = SegmentDistance(p, piece.points[i], piece.points[i + 1], &t);
        // The radius is interpolated between the two ends, so the stroke tapers evenly along each
        // segment. The smallest result is the union of all segments.
        best = std::min(best, d - (piece.radii[i] + t * (piece.radii[i + 1] - piece.radii[i])));
      }
      return best;
    }
    case Piece::Kind::kPolygon: {
      double best = std::numeric_limits<double>::max();
      bool inside = false;
      const std::size_t n = piece.points.size();
      // j trails i by one and starts at the last point, so the closing edge is included without
      // repeating the first point in the outline.
      for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec a = piece.points[j];
        const Vec b = piece.points[i];
        double t = 0;
        best = std::min(best, SegmentDistance(p, a, b, &t));
        // Even-odd test with a ray to the right: each edge crossed flips the state, so concave
        // outlines work in either direction of drawing. Comparing with > at both ends counts a
        // shared corner once and skips horizontal edges, which would divide by zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
      }
      return inside ? -best : best;
    }
  }
  return std::numeric_limits<double>::max();
}

double LetterDistance(const Letter& letter, Vec p) {
  double best = std::numeric_limits<double>::max();
  for (const Piece& piece : letter.pieces) best = std::min(best, PieceDistance(piece, p));
  return best;
}

// The extent in letter units, without the extrusion. Each stroke point is widened by its own
// radius; polygon corners need no allowance.
void Bounds(const Letter& letter, Vec* low, Vec* high) {
  *low = {1e9, 1e9};
  *high = {-1e9, -1e9};
  auto take = [&](Vec p, double r) {
    low->x = std::min(low->x, p.x - r);
    low->y = std::min(low->y, p.y - r);
    high->x = std::max(high->x, p.x + r);
    high->y = std::max(high->y, p.y + r);
  };
  for (const Piece& piece : letter.pieces) {
    if (piece.kind == Piece::Kind::kDisc) take(piece.centre, piece.radius);
    for (std::size_t i = 0; i < piece.points.size(); ++i)
      take(piece.points[i], piece.kind == Piece::Kind::kStroke ? piece.radii[i] : 0);
  }
}

// The letter's signed distance in pixels, sampled on a grid over its extruded extent.
struct Field {
  const Letter* letter = nullptr;
  double x0 = 0, y0 = 0, step = 1;
  int columns = 0, rows = 0;
  std::vector<float> values;

  // Lets the renderer pass over letters that cannot reach a sample, before the costlier search.
  bool Covers(Vec p) const {
    return p.x >= x0 && p.y >= y0 && p.x <= x0 + step * (columns - 1) && p.y <= y0 + step * (rows - 1);
  }
  double At(Vec p) const {
    // Stopping just short of the last column keeps ix + 1 valid: with 10 columns gx is at most
    // 8.999, so ix is 8 and its right neighbour 9. Rows are limited in the same way for r1.
    const double gx = std::clamp((p.x - x0) / step, 0.0, columns - 1.001);
    const double gy = std::clamp((p.y - y0) / step, 0.0, rows - 1.001);
    const int ix = static_cast<int>(gx);
    const int iy = static_cast<int>(gy);
    const double fx = gx - ix;
    const double fy = gy - iy;
    const float* r0 = &values[static_cast<std::size_t>(iy) * columns + ix];
    const float* r1 = r0 + columns;
    const double top = r0[0] + (r0[1] - r0[0]) * fx;
    const double bottom = r1[0] + (r1[1] - r1[0]) * fx;
    double d = top + (bottom - top) * fy;
    // Outside the grid the distance only grows.
    d += std::max({x0 - p.x, p.x - (x0 + step * (columns - 1)), y0 - p.y, p.y - (y0 + step * (rows - 1)), 0.0});
    return d;
  }
  // The unit vector along which the distance grows fastest, pointing out of the letter. It comes
  // from differences one grid step to each side; where these cancel out, straight up is returned.
  Vec Normal(Vec p) const {
    const double h = step;
    Vec n{At({p.x + h, p.y}) - At({p.x - h, p.y}), At({p.x, p.y + h}) - At({p.x, p.y - h})};
    const double len = Length(n);
    return len > 0 ? Mul(n, 1 / len) : Vec{0, -1};
  }
};

Field MakeField(const Letter& letter, int samples) {
  Vec low, high;
  Bounds(letter, &low, &high);
  const double margin = 2;
  Field f;
  // The field refers to the letter rather than copying it, so the letter must outlive the field
  // and stay in place.
  f.letter = &letter;
  f.step = 1.0 / samples;
  // The solid reaches from the letter to the letter moved by `extrude`, so the grid grows on the
  // side it points to. An extrusion of {9, 8} adds 9 pixels at the right and 8 at the bottom.
  f.x0 = letter.origin.x + low.x * letter.scale - margin + std::min(0.0, letter.extrude.x);
  f.y0 = letter.origin.y + low.y * letter.scale - margin + std::min(0.0, letter.extrude.y);
  const double x1 = letter.origin.x + high.x * letter.scale + margin + std::max(0.0, letter.extrude.x);
  const double y1 = letter.origin.y + high.y * letter.scale + margin + std::max(0.0, letter.extrude.y);
  f.columns = static_cast<int>(std::ceil((x1 - f.x0) / f.step)) + 1;
  f.rows = static_cast<int>(std::ceil((y1 - f.y0) / f.step)) + 1;
  f.values.resize(static_cast<std::size_t>(f.columns) * f.rows);
  for (int r = 0; r < f.rows; ++r)
    for (int c = 0; c < f.columns; ++c) {
      const Vec pixel{f.x0 + c * f.step, f.y0 + r * f.step};
      // Back to letter units for the outline; the distance found is multiplied by the scale again,
      // so the stored values are pixels.
      const Vec unit = Mul(Sub(pixel, letter.origin), 1 / letter.scale);
      f.values[static_cast<std::size_t>(r) * f.columns + c] =
          static_cast<float>(LetterDistance(letter, unit) * letter.scale);
    }
  return f;
}

// The smallest t in [0, 1] for which p - t * extrude lies inside the letter, or -1: the
// nearest surface of the solid seen at p.
double Depth(const Field& f, Vec p) {
  const Vec d = f.letter->extrude;
  const double length = Length(d);
  // Zero is returned for the front face alone: a side found below gives a t above 0, and Shade
  // relies on this to tell the two apart.
  if (f.At(p) < 0) return 0;
  if (length <= 0) return -1;
  // The smallest step, a twentieth of a grid cell as a share of the depth. Without it the search
  // would stall where the distance is near zero but not negative.
  const double least = 0.05 * f.step / length;
  double t = 0;
  double previous = 0;
  while (t <= 1) {
    const double s = f.At(Sub(p, Mul(d, t)));
    if (s < 0) {
      // The last step crossed the surface, so 12 halvings narrow it down between the last point
      // outside and the first inside. The upper end is returned, which is inside.
      double lo = previous, hi = t;
      for (int i = 0; i < 12; ++i) {
        const double mid = (lo + hi) / 2;
        (f.At(Sub(p, Mul(d, mid))) < 0 ? hi : lo) = mid;
      }
      return hi;
    }
    previous = t;
    // The outline is s pixels away, so the search can move that far at once. With an extrusion of
    // {9, 8}, about 12.04 pixels long, a distance of 3 advances t by about 0.25.
    t += std::max(s / length, least);
  }
  return -1;
}

double Shade(const Field& f, Vec p, double t) {
  const Letter& letter = *f.letter;
  const Shading& s = letter.shading;
  if (t == 0) {
    const double unit_y = (p.y - letter.origin.y) / letter.scale;
    // 0 at the letter's top, 1 at its bottom, which must differ. With top -45 and bottom 100, a
    // point at 27.5 gets 0.5, halfway along the gradient.
    const double v = std::clamp((unit_y - letter.top) / (letter.bottom - letter.top), 0.0, 1.0);
    double level = s.face_top + (s.face_bottom - s.face_top) * v;
    const double inside = -f.At(p);
    if (s.bevel > 0 && inside < s.bevel) {
      // The rim slopes at 45 degrees; the light comes from the upper left, in front.
      const Vec n = f.Normal(p);
      const double light[3] = {-1 / 2.03, -1.3 / 2.03, 1.2 / 2.03};
      const double lambert = (n.x * light[0] + n.y * light[1]) * 0.7071 + light[2] * 0.7071;
      // 0.59 is what a flat face gets from this light (1.2 / 2.03), so only the slope changes the
      // level. A rim facing left gains about 0.21 and one facing down loses about 0.75, which the
      // lower limit keeps from going black.
      level = std::clamp(level + (lambert - 0.59) * 1.2, 0.06, 1.0);
    }
    return level;
  }
  // The side is swept from the outline, so its direction is that of the outline point it started
  // from.
  const Vec n = f.Normal(Sub(p, Mul(letter.extrude, t)));
  const double right = std::max(0.0, n.x) * std::max(0.0, n.x);
  const double down = std::max(0.0, n.y) * std::max(0.0, n.y);
  // The squared parts of the normal are the weights, so a slanted side blends both levels: {0.6,
  // 0.8} takes 36 % of the right one and 64 % of the lower one.
  const double level = right + down > 0 ? (right * s.side_right + down * s.side_down) / (right + down) : s.side_down;
  return level * (1 - s.side_fade * t);
}

}  // namespace

Path& Path::LineTo(Vec to) {
  // Repeated points are dropped, since a stroke takes its direction from neighbouring points. The
  // constructor adds the start, so there is a last point to compare with.
  if (Length(Sub(to, points_.back())) > 1e-9) points_.push_back(to);
  return *this;
}

Path& Path::CubicTo(Vec c1, Vec c2, Vec to) {
  // Copied, because LineTo adds to the vector and may move its elements. Counting from 1 leaves
  // out this point, which the path already has.
  const Vec from = points_.back();
  const int n = 32;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1 - t;
    LineTo(Add(Add(Mul(from, u * u * u), Mul(c1, 3 * u * u * t)), Add(Mul(c2, 3 * u * t * t), Mul(to, t * t * t))));
  }
  return *this;
}

Path& Path::Arc(Vec centre, double rx, double ry, double a0, double a1) {
  // One chord for about 3 degrees, but at least 8: a full circle gets 120. If a1 is below a0 the
  // arc runs backwards.
  const int n = std::max(8, static_cast<int>(std::abs(a1 - a0) / 3));
  for (int i = 0; i <= n; ++i) {
    const double a = (a0 + (a1 - a0) * i / n) * kPi / 180;
    LineTo({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
  return *this;
}

Piece Polygon(std::vector<Vec> outline) {
  Piece p;
  p.kind = Piece::Kind::kPolygon;
  p.points = std::move(outline);
  return p;
}

Piece Disc(Vec centre, double radius) {
  Piece p;
  p.kind = Piece::Kind::kDisc;
  p.centre = centre;
  p.radius = radius;
  return p;
}

Piece PenStroke(const Path& path, const Nib& nib) {
  Piece p;
  p.kind = Piece::Kind::kStroke;
  p.points = path.points();
  const std::size_t n = p.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The direction at a point is taken from its two neighbours, so the width changes smoothly
    // round a curve. The ends have one neighbour and use themselves as the other.
    const Vec a = p.points[i == 0 ? 0 : i - 1];
    const Vec b = p.points[i + 1 < n ? i + 1 : n - 1];
    const double direction = std::atan2(b.y - a.y, b.x - a.x);
    // 0 when the stroke runs along the nib and 1 straight across it. A horizontal stroke with a
    // nib at -30 degrees gives 0.5, and a power of 1.5 lowers it to about 0.35. The result is
    // halved below because radii are stored.
    const double across = std::pow(std::abs(std::sin(direction - nib.angle * kPi / 180)), nib.power);
    p.radii.push_back((nib.thin + (nib.thick - nib.thin) * across) / 2);
  }
  return p;
}

Piece EvenStroke(const Path& path, double width_start, double width_end) {
  Piece p;
  p.kind = Piece::Kind::kStroke;
  p.points = path.points();
  const std::size_t n = p.points.size();
  double total = 0;
  std::vector<double> along(n, 0);
  // Running length up to each point, so the taper follows distance and not the number of points,
  // which is higher in curves.
  for (std::size_t i = 1; i < n; ++i) along[i] = total += Length(Sub(p.points[i], p.points[i - 1]));
  for (std::size_t i = 0; i < n; ++i) {
    const double t = total > 0 ? along[i] / total : 0;
    p.radii.push_back((width_start + (width_end - width_start) * t) / 2);
  }
  return p;
}

std::array<double, 3> Material::At(double level) const {
  level = std::clamp(level, 0.0, 1.0);
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    // Both branches give the full colour at white_from, so the ramp has no jump. white_from must
    // be above 0. With red 1, green 0.10 and the values 0.72 and 0.55, level 0.36 gives half the
    // colour and level 1 raises green to 0.595.
    if (level <= white_from) {
      out[i] = colour[i] * level / white_from;
    } else {
      const double k = whitest * (level - white_from) / (1 - white_from);
      out[i] = colour[i] + (1 - colour[i]) * k;
    }
  }
  return out;
}

Shot Render(const std::vector<Letter>& letters, const std::vector<Material>& materials, int width,
            int height, int samples, const Background& background) {
  std::vector<Field> fields;
  // Grids are made once per letter, before the pixel loop, at the same density as the samples.
  for (const Letter& letter : letters) fields.push_back(MakeField(letter, samples));
  Shot shot;
  shot.width = width;
  shot.height = height;
  shot.rgb.assign(static_cast<std::size_t>(width) * height, {0, 0, 0});
  shot.material.assign(shot.rgb.size(), -1);
  shot.coverage.assign(shot.rgb.size(), 0);
  std::vector<int> hits(materials.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::array<double, 3> sum{0, 0, 0};
      std::fill(hits.begin(), hits.end(), 0);
      int hit = 0;
      for (int j = 0; j < samples; ++j)
        for (int i = 0; i < samples; ++i) {
          const Vec p{x + (i + 0.5) / samples, y + (j + 0.5) / samples};
          const Field* nearest = nullptr;
          // Above every depth a letter can return, so the first hit is taken. A face at 0 hides
          // any side behind it; on equal depths the earlier letter stays in front.
          double best = 2;
          for (const Field& f : fields) {
            if (!f.Covers(p)) continue;
            const double t = Depth(f, p);
            if (t >= 0 && t < best) {
              best = t;
              nearest = &f;
            }
          }
          std::array<double, 3> c;
          if (nearest != nullptr) {
            c = materials[nearest->letter->material].At(Shade(*nearest, p, best));
            ++hits[nearest->letter->material];
            ++hit;
          } else {
            c = background(p.x, p.y);
          }
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
        }
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      const double n = samples * samples;
      for (int k = 0; k < 3; ++k) shot.rgb[at][k] = sum[k] / n;
      shot.coverage[at] = hit / n;
      // On a tie the lower material index wins. Pixels without a hit keep -1.
      if (hit > 0) shot.material[at] = static_cast<int>(std::max_element(hits.begin(), hits.end()) - hits.begin());
    }
  return shot;
}

int Nearest(const std::array<double, 3>& rgb, const std::vector<std::array<double, 3>>& palette, int first,
            int count) {
  int best = first;
  double best_distance = std::numeric_limits<double>::max();
  for (int i = first; i < first + count; ++i) {
    const double dr = rgb[0] - palette[i][0];
    const double dg = rgb[1] - palette[i][1];
    const double db = rgb[2] - palette[i][2];
    // Green differences weigh most and red ones least, roughly as the eye sees them. Equal
    // distances keep the lower register.
    const double d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

std::array<uint8_t, 768> Dac(const std::vector<std::array<double, 3>>& palette) {
  // Registers missing from a shorter palette stay black, and entries past 256 are ignored.
  std::array<uint8_t, 768> dac{};
  for (std::size_t i = 0; i < 256 && i < palette.size(); ++i)
    for (int k = 0; k < 3; ++k)
      dac[3 * i + k] = static_cast<uint8_t>(std::lround(std::clamp(palette[i][k], 0.0, 1.0) * 63));
  return dac;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
              const std::array<uint8_t, 768>& dac, int zoom) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in the calls below also
  // ends in this clean-up. The null checks come first because png_jmpbuf needs a valid structure.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width * zoom, height * zoom, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    // 6-bit DAC values shown as the monitor shows them: scaled to the full 8 bits.
    colours[i].red = static_cast<png_byte>(dac[3 * i] * 255 / 63);
    colours[i].green = static_cast<png_byte>(dac[3 * i + 1] * 255 / 63);
    colours[i].blue = static_cast<png_byte>(dac[3 * i + 2] * 255 / 63);
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * zoom);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(x) * zoom, zoom,
                  pixels[static_cast<std::size_t>(y) * width + x]);
    // The widened row is built once and written zoom times, which gives square blocks.
    for (int z = 0; z < zoom; ++z) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a full disk may show up only here.
  return std::fclose(file) == 0;
}

}  // namespace logoart
