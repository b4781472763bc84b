/*
 * Builds letter outlines from polygons, discs and pen strokes, in letter units with y growing
 * downwards. Each case of the alphabet adds overlapping pieces to one glyph and then sets how far
 * on the next letter starts. Since a letter is the union of its pieces, their order does not
 * matter and joints need no trimming. Curved parts follow a path with a slanted nib that varies
 * their width, while stems, hairlines and serifs are plain lines and polygons. Nothing here
 * depends on pixels: position, scale and depth are given when a glyph is placed.
 */
#include "art/logo/glyphs.h"

namespace logoart {
namespace {

// Stems and bowls: full width across, thin along the pen's edge.
constexpr Nib kPen{8, 23, -30, 1.5};
// A vertical kPen stroke is 8 + 15 * 0.866^1.5, about 20 units wide, so it sits well beside stems
// drawn as lines of this width.
constexpr double kStem = 22;
constexpr double kHair = 8;

Piece Line(Vec a, Vec b, double width) { return EvenStroke(Path(a).LineTo(b), width, width); }

// A bracketed slab under (or over) a stem centred at x, on the line y; `up` is -1 for a
// serif that hangs from the top.
Piece Slab(double x, double y, double reach_left, double reach_right, double up = 1) {
  // Half the stem the slab is fitted to. Slab(30, 100, 12, 14) spans x = 7 to 55: 6 units thick at
  // the tips, 8 near the stem and 14 where it meets the stem.
  const double s = kStem / 2;
  return Polygon({{x - s - reach_left, y},
                  {x + s + reach_right, y},
                  {x + s + reach_right, y - up * 6},
                  {x + s + 2, y - up * 8},
                  {x + s, y - up * 14},
                  {x - s, y - up * 14},
                  {x - s - 2, y - up * 8},
                  {x - s - reach_left, y - up * 6}});
}

}  // namespace

Glyph BlockV() {
  // Symmetrical about x = 56. The notch ends at y = 64, which leaves a solid foot 30 units wide.
  return {{Polygon({{0, 0}, {33, 0}, {56, 64}, {79, 0}, {112, 0}, {71, 100}, {41, 100}})}, 112};
}

Glyph BlockK() {
  // One concave outline, clockwise from the stem's top left. The advance equals the leg's tip at
  // 114, which reaches further than the arm's 110.
  return {{Polygon({{0, 0},
                    {32, 0},
                    {32, 40},
                    {72, 0},
                    {110, 0},
                    {61, 48},
                    {114, 100},
                    {74, 100},
                    {32, 62},
                    {32, 100},
                    {0, 100}})},
          114};
}

Glyph Serif(char letter) {
  Glyph g;
  auto& p = g.pieces;
  switch (letter) {
    case 'S':
      // Runs from the upper right end to the lower left one, with a nib slightly heavier than
      // kPen. The two short vertical lines after it are the serifs at these ends.
      p.push_back(PenStroke(Path({78, -26})
                                .CubicTo({72, -38}, {60, -43}, {46, -43})
                                .CubicTo({28, -43}, {15, -33}, {15, -16})
                                .CubicTo({15, 18}, {80, 28}, {80, 64})
                                .CubicTo({80, 86}, {64, 97}, {44, 97})
                                .CubicTo({26, 97}, {12, 89}, {8, 76}),
                            {kHair + 2, kStem + 2, -30, 1.5}));
      p.push_back(Line({81, -40}, {81, -20}, 8));
      p.push_back(Line({6, 66}, {6, 90}, 8));
      g.advance = 92;
      break;
    case 'o':
      // The path starts on the arc's own first point, (48 + 38, 50), so no extra line leads into
      // the ring.
      p.push_back(PenStroke(Path({86, 50}).Arc({48, 50}, 38, 47, 0, 360), kPen));
      g.advance = 96;
      break;
    case 'e':
      // Draws the crossbar from left to right, then goes over the top and round the left side.
      // Falling angles run anticlockwise on the screen; -318 is the same direction as 42, which
      // leaves the opening at the lower right.
      p.push_back(PenStroke(Path({12, 44}).LineTo({80, 44}).Arc({46, 50}, 35, 47, -8, -318), kPen));
      g.advance = 90;
      break;
    case 'a':
      // Hook, right-hand stem and tail in one stroke; the bowl is a second stroke that starts and
      // ends within the stem.
      p.push_back(PenStroke(Path({22, 20})
                                .Arc({48, 27}, 27, 24, -166, -20)
                                .LineTo({75, 40})
                                .LineTo({75, 86})
                                .CubicTo({75, 96}, {82, 100}, {94, 92}),
                            kPen));
      // The ball covers the start of the hook.
      p.push_back(Disc({25, 22}, 10));
      p.push_back(PenStroke(Path({74, 46})
                                .CubicTo({48, 48}, {14, 56}, {14, 78})
                                .CubicTo({14, 92}, {26, 99}, {40, 99})
                                .CubicTo({56, 99}, {68, 90}, {74, 80}),
                            kPen));
      g.advance = 94;
      break;
    case 'f':
      // Drawn from the foot upwards, so the hook continues the stem without a joint.
      p.push_back(PenStroke(Path({30, 96}).LineTo({30, -18}).CubicTo({30, -42}, {42, -55}, {58, -55}).CubicTo(
                                {64, -55}, {69, -53}, {72, -49}),
                            kPen));
      p.push_back(Disc({65, -44}, 9));
      p.push_back(Line({6, 4}, {60, 4}, 9));
      p.push_back(Slab(30, 100, 12, 14));
      g.advance = 62;
      break;
    case 't':
      p.push_back(PenStroke(
          Path({30, -26}).LineTo({30, 80}).CubicTo({30, 94}, {38, 99}, {48, 99}).CubicTo({56, 99}, {62, 95}, {66, 88}),
          kPen));
      // Gives the rounded top of the stem a pointed shape above the crossbar.
      p.push_back(Polygon({{19, 0}, {30, -30}, {41, 0}}));
      p.push_back(Line({6, 4}, {60, 4}, 9));
      g.advance = 64;
      break;
    case 'w':
      // The four lines share or nearly share their end points, thick going down and thin going up,
      // so the union closes the corners.
      p.push_back(Line({4, 2}, {32, 98}, kStem));
      p.push_back(Line({32, 98}, {58, 8}, kHair));
      p.push_back(Line({56, 2}, {86, 98}, kStem));
      p.push_back(Line({86, 98}, {114, 2}, kHair));
      p.push_back(Polygon({{-12, -3}, {22, -3}, {22, 5}, {-12, 5}}));
      p.push_back(Polygon({{42, -3}, {72, -3}, {72, 5}, {42, 5}}));
      p.push_back(Polygon({{100, -3}, {126, -3}, {126, 5}, {100, 5}}));
      g.advance = 122;
      break;
    case 'r':
      p.push_back(Line({26, 0}, {26, 98}, kStem));
      p.push_back(Polygon({{4, -2}, {26, -6}, {26, 8}, {4, 6}}));
      p.push_back(Slab(26, 100, 14, 16));
      // The shoulder starts inside the stem, which covers x = 15 to 37, so its round start stays
      // hidden.
      p.push_back(PenStroke(Path({30, 32}).CubicTo({38, 10}, {50, 0}, {62, 0}).CubicTo({66, 0}, {70, 2}, {73, 6}),
                            kPen));
      p.push_back(Disc({65, 14}, 10));
      g.advance = 74;
      break;
    case 'n':
      p.push_back(Line({26, 0}, {26, 98}, kStem));
      p.push_back(Polygon({{4, -2}, {26, -6}, {26, 8}, {4, 6}}));
      p.push_back(Slab(26, 100, 14, 12));
      // The arch and the right-hand stem are one stroke: the last line runs straight down at x =
      // 86, where the second slab is centred.
      p.push_back(PenStroke(Path({30, 26}).CubicTo({42, 6}, {54, 0}, {64, 0}).CubicTo({78, 0}, {86, 10}, {86, 30}).LineTo(
                                {86, 98}),
                            kPen));
      p.push_back(Slab(86, 100, 12, 14));
      g.advance = 110;
      break;
    case 'u':
      p.push_back(PenStroke(
          Path({22, 2}).LineTo({22, 70}).CubicTo({22, 90}, {32, 99}, {46, 99}).CubicTo({60, 99}, {72, 88}, {80, 74}),
          kPen));
      p.push_back(Line({82, 2}, {82, 98}, kStem));
      p.push_back(Polygon({{4, -2}, {22, -6}, {22, 8}, {4, 6}}));
      p.push_back(Polygon({{64, -2}, {82, -6}, {82, 8}, {64, 6}}));
      // The small foot at the right of the stem, on the baseline.
      p.push_back(Polygon({{82, 92}, {98, 96}, {98, 102}, {82, 102}}));
      g.advance = 104;
      break;
    case 'x':
      p.push_back(Line({12, 2}, {80, 98}, kStem));
      p.push_back(Line({80, 2}, {14, 98}, kHair + 1));
      p.push_back(Polygon({{-4, -3}, {30, -3}, {30, 5}, {-4, 5}}));
      p.push_back(Polygon({{64, -3}, {94, -3}, {94, 5}, {64, 5}}));
      p.push_back(Polygon({{-2, 95}, {30, 95}, {30, 103}, {-2, 103}}));
      p.push_back(Polygon({{62, 95}, {98, 95}, {98, 103}, {62, 103}}));
      g.advance = 96;
      break;
    case 'M':
      // Thin and thick strokes alternate from left to right, each 2 units wider than its
      // lower-case counterpart.
      p.push_back(Line({18, -40}, {18, 96}, kHair + 2));
      p.push_back(Line({18, -42}, {64, 98}, kStem + 2));
      p.push_back(Line({64, 98}, {108, -42}, kHair + 2));
      p.push_back(Line({108, -42}, {108, 96}, kStem + 2));
      p.push_back(Polygon({{0, -47}, {26, -47}, {26, -39}, {0, -39}}));
      p.push_back(Polygon({{96, -47}, {128, -47}, {128, -39}, {96, -39}}));
      p.push_back(Polygon({{2, 95}, {34, 95}, {34, 103}, {2, 103}}));
      p.push_back(Slab(108, 100, 14, 14));
      g.advance = 132;
      break;
    case 'V':
      p.push_back(Line({14, -42}, {58, 98}, kStem + 2));
      p.push_back(Line({58, 98}, {102, -42}, kHair + 2));
      p.push_back(Polygon({{-6, -47}, {36, -47}, {36, -39}, {-6, -39}}));
      p.push_back(Polygon({{86, -47}, {116, -47}, {116, -39}, {86, -39}}));
      g.advance = 108;
      break;
    default:
      // An unknown letter keeps no pieces and an advance of 0.
      break;
  }
  return g;
}

}  // namespace logoart
