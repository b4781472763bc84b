// Draws the babywalk toddler: 22 sprite frames of 48x64 and its palette.
//
// The toddler is a small rig of ellipsoids (head, hair cap, belly, chest, pelvis, limbs as
// chains of spheres) posed by a walking cycle and ray-cast orthographically from the side,
// from behind and from the front, with the camera a little above so that a foot set forward
// lands lower on the screen.  Shading comes from the surface normal, a light from the upper
// left and the shadows the parts cast on each other, picked from a ramp of shades per
// material; a second pass adds the face, the dark lines between overlapping parts and the
// outline around the figure.  Only the walking-left frames are drawn for the sideways walk;
// the walking-right ones are their mirror images.
//
//   make_baby OUT.cpp                 writes kBabyFrames and kBabyPalette as C++ source
//   make_baby --preview OUT.png [N]   writes a contact sheet of all frames, N times enlarged
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kW = 48;
constexpr int kH = 64;
constexpr int kFrames = 22;
constexpr int kGroundRow = 48;  // lowest row of the figure: 15 blank rows below it
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------
// Palette: registers 1..42, every one of them used by the frames.

struct Rgb { int r, g, b; };  // 8-bit; stored as 6-bit DAC values

enum Material { kSkin, kHair, kShorts, kMaterials };

// A run of registers.
struct Ramp {
  int first, count;
};

// The registers, in order: each ramp runs from dark to light.
constexpr int kOutline = 1;     // the outline on the figure's shadow side
constexpr int kSkinLine = 2;    // the outline on its lit side, and around the arms
constexpr Ramp kSkinRamp{3, 10};
constexpr Ramp kFarSkinRamp{13, 6};  // the limbs on the far side, seen from the side: duller
constexpr int kHairLine = 19;
constexpr Ramp kHairRamp{20, 7};
constexpr int kHairShine = 27;
constexpr int kShortsLine = 28;
constexpr Ramp kShortsRamp{29, 8};
constexpr int kWaistband = 37;  // the light elastic at the top of the shorts
constexpr int kEye = 38;
constexpr int kMouth = 39;
constexpr int kBlush = 40;
constexpr int kSkinCrease = 41;  // ear, navel and the softer lines inside the skin
constexpr int kHairCrease = 42;  // where the fringe meets the face
constexpr int kLastRegister = 42;

constexpr Ramp kNear[kMaterials] = {kSkinRamp, kHairRamp, kShortsRamp};
constexpr Ramp kFar[kMaterials] = {kFarSkinRamp, kHairRamp, kShortsRamp};  // far shorts: darkened
constexpr int kLine[kMaterials] = {kSkinLine, kHairLine, kShortsLine};

// Fills a ramp by going evenly through the key colours.
void FillRamp(std::array<Rgb, 256>& p, Ramp r, std::initializer_list<Rgb> keys) {
  std::vector<Rgb> k(keys);
  for (int i = 0; i < r.count; ++i) {
    double t = r.count > 1 ? double(i) / (r.count - 1) * (k.size() - 1) : 0;
    size_t j = std::min(size_t(t), k.size() - 2);
    double f = t - j;
    p[r.first + i] = {int(std::lround(k[j].r + (k[j + 1].r - k[j].r) * f)),
                      int(std::lround(k[j].g + (k[j + 1].g - k[j].g) * f)),
                      int(std::lround(k[j].b + (k[j + 1].b - k[j].b) * f))};
  }
}

std::array<Rgb, 256> MakePalette() {
  std::array<Rgb, 256> p{};
  p[kOutline] = {40, 20, 22};
  p[kSkinLine] = {112, 50, 40};
  FillRamp(p, kSkinRamp, {{158, 80, 64}, {236, 158, 120}, {255, 232, 206}});
  FillRamp(p, kFarSkinRamp, {{128, 66, 60}, {212, 136, 110}});
  p[kHairLine] = {108, 66, 18};
  FillRamp(p, kHairRamp, {{156, 104, 24}, {238, 198, 66}, {255, 244, 178}});
  p[kHairShine] = {255, 255, 234};
  p[kShortsLine] = {16, 20, 72};
  FillRamp(p, kShortsRamp, {{22, 34, 108}, {58, 104, 220}, {140, 180, 255}});
  p[kWaistband] = {124, 164, 250};
  p[kEye] = {34, 22, 36};
  p[kMouth] = {200, 80, 82};
  p[kBlush] = {244, 138, 124};
  p[kSkinCrease] = {168, 86, 68};
  p[kHairCrease] = {186, 128, 34};
  return p;
}

// ---------------------------------------------------------------------------------------
// Geometry

struct V {
  double x = 0, y = 0, z = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V Norm(V a) {
  double l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1 / l) : V{0, 1, 0};
}

// Body space: x forward (the way the toddler faces), y up from the ground, z to its left.
// View space: x to the right of the screen, y up, z towards the viewer.
struct Frame3 {
  V ax[3];  // rows: the view-space images of the body axes
};

V Apply(const Frame3& m, V b) { return m.ax[0] * b.x + m.ax[1] * b.y + m.ax[2] * b.z; }

enum Part { kPartSkin, kPartHead, kPartHairCap, kPartTorso, kPartShorts, kPartFoot };

struct Blob {
  V c;          // centre
  V ax[3];      // orthonormal axes
  V r;          // radii along the axes
  int group;    // parts of one group get no dark line between them
  Part part;
  bool far;     // a limb on the far side of the body, seen from the side
};

enum Group { kGHead, kGEarL, kGEarR, kGTorso, kGArmL, kGArmR, kGLegL, kGLegR, kGFootL, kGFootR };

struct Pose {
  double hip[2], knee[2], foot[2];   // per leg (0 left, 1 right), radians, forward positive
  double arm[2], elbow[2], spread[2];
  double sway = 0, roll = 0, lean = 0, nod = 0;  // of the trunk and the head
  double sink = 0;  // how far the trunk settles onto the legs as a foot lands
};

struct Rig {
  std::vector<Blob> blobs;
  V head_c, head_ax[3], head_r;  // for the hair line and the face
  V belly_front;                 // navel, in view space
};

// The toddler's measures, in pixels.
constexpr double kScale = 0.95;  // the whole figure, to fit its height between the blank rows
constexpr double kHipY = 10.4, kHipZ = 2.5;
constexpr double kThigh = 4.8, kShin = 4.5;
constexpr double kShoulderY = kHipY + 10.4, kShoulderZ = 5.0;
constexpr double kUpperArm = 4.0, kForearm = 3.6;
constexpr double kHeadY = kHipY + 17.6;
constexpr double kHeadR[3] = {6.3, 6.4, 5.9};  // forward, up, across

struct Builder {
  Frame3 view;   // body -> view rotation
  V origin;      // view-space position of the body origin
  Rig rig;

  V P(V b) const { return Apply(view, b * kScale) + origin; }
  V D(V b) const { return Norm(Apply(view, b)); }

  void Ellipsoid(V c, V a0, V a1, V r, int group, Part part, bool far = false) {
    a0 = Norm(a0);
    a1 = Norm(a1 - a0 * Dot(a1, a0));
    V a2 = Cross(a0, a1);
    rig.blobs.push_back({P(c), {D(a0), D(a1), D(a2)}, r * kScale, group, part, far});
  }
  void Ball(V c, double r, int group, Part part, bool far = false) {
    Ellipsoid(c, {1, 0, 0}, {0, 1, 0}, {r, r, r}, group, part, far);
  }
  // A tapered limb: balls along the bone, close enough to read as one smooth surface.
  void Limb(V a, V b, double ra, double rb, int group, Part part, bool far = false, double from = 0,
            double to = 1) {
    double len = std::sqrt(Dot(b - a, b - a));
    int n = std::max(2, int(len * (to - from) / 0.25) + 1);
    for (int i = 0; i < n; ++i) {
      double t = from + (to - from) * i / (n - 1);
      Ball(a + (b - a) * t, ra + (rb - ra) * t, group, part, far);
    }
  }
};

// Direction of a bone hanging down and swung forward by `a` radians (in the sagittal plane),
// tipped sideways by `s` radians (positive = away from the body's middle on side `side`).
V Hang(double a, double s, double side) {
  return Norm({std::sin(a) * std::cos(s), -std::cos(a) * std::cos(s), side * std::sin(s)});
}

Rig BuildRig(const Pose& pose, const Frame3& view, V origin, bool side_view) {
  Builder b{view, origin, {}};
  const double sway = pose.sway;
  auto body = [&](V p) {  // lean and sway of the upper body about the hips
    double c = std::cos(pose.lean), s = std::sin(pose.lean);
    V q{p.x * c + (p.y - kHipY) * s, kHipY + (p.y - kHipY) * c - p.x * s, p.z};
    double cr = std::cos(pose.roll), sr = std::sin(pose.roll);
    V w{q.x, kHipY + (q.y - kHipY) * cr - q.z * sr, q.z * cr + (q.y - kHipY) * sr};
    return w + V{0, -pose.sink, sway};
  };

  // Legs.
  for (int leg = 0; leg < 2; ++leg) {
    double side = leg == 0 ? 1 : -1;
    int g = leg == 0 ? kGLegL : kGLegR;
    bool far = side_view && leg == 1;
    V hip{0.2, kHipY, side * kHipZ + sway * 0.6};
    V knee = hip + Hang(pose.hip[leg], 0.05, side) * kThigh;
    V ankle = knee + Hang(pose.hip[leg] - pose.knee[leg], 0.02, side) * kShin;
    b.Limb(hip, knee, 2.55, 2.15, g, kPartSkin, far);
    b.Limb(knee, ankle, 2.05, 1.55, g, kPartSkin, far);
    // The shorts' leg: a wider sleeve over the top of the thigh.
    b.Limb(hip, knee, 3.05, 2.85, g, kPartShorts, far, 0.0, 0.5);
    double pitch = pose.foot[leg];
    V fwd{std::cos(pitch), -std::sin(pitch), 0};
    V up{std::sin(pitch), std::cos(pitch), 0};
    b.Ellipsoid(ankle + fwd * 1.3 - up * 0.55, fwd, up, {2.7, 1.25, 1.7}, leg == 0 ? kGFootL : kGFootR,
                kPartFoot, far);
  }

  // Trunk: pelvis in the shorts, a round belly, the chest.
  b.Ellipsoid(body({0.1, kHipY + 1.4, 0}), {1, 0, 0}, {0, 1, 0}, {3.9, 3.2, 4.8}, kGTorso, kPartShorts);
  b.Ellipsoid(body({0.7, kHipY + 4.6, 0}), {1, 0, 0}, {0, 1, 0}, {4.4, 4.8, 4.9}, kGTorso, kPartTorso);
  b.Ellipsoid(body({0.0, kHipY + 8.6, 0}), {1, 0, 0}, {0, 1, 0}, {3.5, 3.9, 4.5}, kGTorso, kPartTorso);
  // One long ellipsoid for the back, so that it reads as one smooth surface from behind.
  b.Ellipsoid(body({-0.2, kHipY + 6.0, 0}), {1, 0, 0}, {0, 1, 0}, {3.6, 6.4, 4.55}, kGTorso, kPartTorso);
  b.Ball(body({0.1, kHipY + 12.0, 0}), 2.3, kGTorso, kPartSkin);  // neck
  b.rig.belly_front = b.P(body({0.7 + 4.4, kHipY + 3.8, 0}));

  // Arms, a little away from the body as toddlers hold them.
  for (int arm = 0; arm < 2; ++arm) {
    double side = arm == 0 ? 1 : -1;
    int g = arm == 0 ? kGArmL : kGArmR;
    bool far = side_view && arm == 1;
    V shoulder = body({-0.3, kShoulderY, side * kShoulderZ});
    V elbow = shoulder + Hang(pose.arm[arm], pose.spread[arm], side) * kUpperArm;
    V wrist = elbow + Hang(pose.arm[arm] + pose.elbow[arm], pose.spread[arm] * 0.8, side) * kForearm;
    b.Limb(shoulder, elbow, 1.85, 1.55, g, kPartSkin, far);
    b.Limb(elbow, wrist, 1.5, 1.35, g, kPartSkin, far);
    b.Ball(wrist + Hang(pose.arm[arm] + pose.elbow[arm], 0, side) * 0.9, 1.6, g, kPartSkin, far);
  }

  // Head: slightly bigger than the body is wide, nodding with the step.
  V hc = body({0.7, kHeadY - pose.sink * 0.3, 0});
  double cn = std::cos(pose.nod), sn = std::sin(pose.nod);
  V hf = Norm({cn, -sn, 0});
  V hu = Norm({sn, cn, 0});
  V hl = Cross(hf, hu);
  auto local = [&](double f, double u, double l) {
    return hc + hf * (f * kHeadR[0]) + hu * (u * kHeadR[1]) + hl * (l * kHeadR[2]);
  };
  b.Ellipsoid(hc, hf, hu, {kHeadR[0], kHeadR[1], kHeadR[2]}, kGHead, kPartHead);
  b.Ellipsoid(hc + hu * 0.25 - hf * 0.15, hf, hu, {kHeadR[0] + 0.75, kHeadR[1] + 0.7, kHeadR[2] + 0.75},
              kGHead, kPartHairCap);
  b.Ball(local(0.96, -0.2, 0), 1.15, kGHead, kPartSkin);  // nose
  for (int e = 0; e < 2; ++e) {
    double side = e == 0 ? 1 : -1;
    b.Ellipsoid(local(-0.08, -0.08, side * 0.97), hf, hu, {1.5, 2.0, 0.9}, e == 0 ? kGEarL : kGEarR,
                kPartSkin, side_view && e == 1);
  }
  // Tufts that make the hair fluffy, and a curl on top.
  const double tufts[][4] = {{0.25, 1.05, 0.05, 1.3}, {0.55, 0.93, -0.1, 1.0}, {-0.35, 0.95, 0.45, 1.2},
                             {-0.35, 0.95, -0.45, 1.2}, {-0.8, 0.55, 0.3, 1.2}, {-0.8, 0.55, -0.3, 1.2},
                             {0.1, 0.8, 0.7, 1.1},      {0.1, 0.8, -0.7, 1.1},  {-0.55, 0.45, 0.7, 1.0},
                             {-0.55, 0.45, -0.7, 1.0},  {-0.95, 0.1, 0.0, 1.1}};
  for (const auto& t : tufts) b.Ball(local(t[0], t[1], t[2]), t[3], kGHead, kPartHairCap);

  b.rig.head_c = b.P(hc);
  b.rig.head_ax[0] = b.D(hf);
  b.rig.head_ax[1] = b.D(hu);
  b.rig.head_ax[2] = b.D(hl);
  b.rig.head_r = V{kHeadR[0], kHeadR[1], kHeadR[2]} * kScale;
  return b.rig;
}

// Where the head's hair grows: high on the forehead, low at the nape.  f, u in head units.
bool IsHair(double f, double u, double l) {
  double line = f > 0 ? 0.16 + 0.22 * f : 0.16 + 0.5 * f;
  line -= 0.22 * std::pow(std::max(0.0, std::cos(std::atan2(l, f) * 10.0)), 3) * std::max(0.0, f);  // wisps
  return u > line;
}

struct Hit {
  bool hit = false;
  double depth = -1e9;
  V n, p;
  const Blob* blob = nullptr;
};

// Nearest hit of the ray through (x, y) travelling into the screen, with the blob's clipping.
Hit CastRay(const Rig& rig, double x, double y) {
  Hit best;
  for (const Blob& b : rig.blobs) {
    V d{x - b.c.x, y - b.c.y, -b.c.z};
    V a{Dot(b.ax[0], d) / b.r.x, Dot(b.ax[1], d) / b.r.y, Dot(b.ax[2], d) / b.r.z};
    V k{b.ax[0].z / b.r.x, b.ax[1].z / b.r.y, b.ax[2].z / b.r.z};
    double qa = Dot(k, k), qb = Dot(a, k), qc = Dot(a, a) - 1;
    double disc = qb * qb - qa * qc;
    if (disc < 0) continue;
    double t = (-qb + std::sqrt(disc)) / qa;
    if (t <= best.depth) continue;
    V p{x, y, t};
    if (b.part == kPartHairCap) {
      V h = p - rig.head_c;
      double f = Dot(h, rig.head_ax[0]) / rig.head_r.x, u = Dot(h, rig.head_ax[1]) / rig.head_r.y;
      double l = Dot(h, rig.head_ax[2]) / rig.head_r.z;
      if (!IsHair(f, u + 0.06, l)) continue;
    }
    V q = a + k * t;
    V n = b.ax[0] * (q.x / b.r.x) + b.ax[1] * (q.y / b.r.y) + b.ax[2] * (q.z / b.r.z);
    best = {true, t, Norm(n), p, &b};
  }
  return best;
}

bool Shadowed(const Rig& rig, V p, V light, int group) {
  for (const Blob& b : rig.blobs) {
    if (b.group == group || b.part == kPartHairCap) continue;
    V d = p - b.c;
    V a{Dot(b.ax[0], d) / b.r.x, Dot(b.ax[1], d) / b.r.y, Dot(b.ax[2], d) / b.r.z};
    V k{Dot(b.ax[0], light) / b.r.x, Dot(b.ax[1], light) / b.r.y, Dot(b.ax[2], light) / b.r.z};
    double qa = Dot(k, k), qb = Dot(a, k), qc = Dot(a, a) - 1;
    double disc = qb * qb - qa * qc;
    if (disc < 0) continue;
    double t = (-qb + std::sqrt(disc)) / qa;
    if (t > 0.6) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Rendering one frame

using Image = std::array<uint8_t, kW * kH>;

struct Cell {
  bool hit = false;
  double depth = 0;  // towards the viewer
  int group = -1;
  Material mat = kSkin;
  bool far = false, waistband = false, shine = false;
  double light = 0;  // 0..1
};

enum View { kSide, kBack, kFront };
// Height of the ground point under the hips above the bottom edge of row kGroundRow.
constexpr double kGroundY[3] = {1.0, 1.0, 2.0};

Frame3 ViewFrame(View v, double elevation) {
  Frame3 m;
  switch (v) {
    case kSide:  // facing left: forward is screen left, the left side faces the viewer
      m.ax[0] = {-1, 0, 0}, m.ax[1] = {0, 1, 0}, m.ax[2] = {0, 0, 1};
      break;
    case kFront:  // forward towards the viewer, the toddler's left on the screen's right
      m.ax[0] = {0, 0, 1}, m.ax[1] = {0, 1, 0}, m.ax[2] = {1, 0, 0};
      break;
    case kBack:
      m.ax[0] = {0, 0, -1}, m.ax[1] = {0, 1, 0}, m.ax[2] = {-1, 0, 0};
      break;
  }
  // Camera raised by `elevation`: tilt the world about the screen's x axis.
  double c = std::cos(elevation), s = std::sin(elevation);
  for (V& a : m.ax) a = {a.x, a.y * c - a.z * s, a.z * c + a.y * s};
  return m;
}

// How far the rig reaches down along `up`, the view-space image of the body's up axis.
double LowestPoint(const Rig& rig, V up) {
  double low = 1e9;
  for (const Blob& b : rig.blobs) {
    double e = std::sqrt(std::pow(b.r.x * Dot(b.ax[0], up), 2) + std::pow(b.r.y * Dot(b.ax[1], up), 2) +
                         std::pow(b.r.z * Dot(b.ax[2], up), 2));
    low = std::min(low, Dot(b.c, up) - e);
  }
  return low;
}

Image Render(const Pose& pose, View view) {
  const double elevation = view == kSide ? 0.17 : 0.30;
  const Frame3 m = ViewFrame(view, elevation);
  const V up = m.ax[1];
  Rig rig = BuildRig(pose, m, {0, 0, 0}, view == kSide);
  // Stand it on the ground.  The ground point under the hips stays put from frame to frame;
  // seen from above, a foot set forward comes lower on the screen and one behind higher.
  const V lift = up * -LowestPoint(rig, up) + V{0, kGroundY[view], 0};
  for (Blob& b : rig.blobs) b.c = b.c + lift;
  rig.head_c = rig.head_c + lift;
  rig.belly_front = rig.belly_front + lift;

  const V light = Norm({-0.55, 0.75, 0.55});
  std::array<Cell, kW * kH> cells{};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      double vx = x + 0.5 - kW / 2.0, vy = (kGroundRow + 1) - (y + 0.5);
      Hit h = CastRay(rig, vx, vy);
      if (!h.hit) continue;
      Cell& c = cells[y * kW + x];
      c.hit = true;
      c.depth = h.depth;
      c.group = h.blob->group;
      c.far = h.blob->far;
      V d = h.p - rig.head_c;
      double hf = Dot(d, rig.head_ax[0]) / rig.head_r.x, hu = Dot(d, rig.head_ax[1]) / rig.head_r.y;
      double hl = Dot(d, rig.head_ax[2]) / rig.head_r.z;
      switch (h.blob->part) {
        case kPartShorts:
          c.mat = kShorts;
          if (c.group == kGTorso) {
            double below = -Dot(h.p - rig.belly_front, up);
            c.waistband = below > 1.2 && below < 2.9;
          }
          break;
        case kPartHairCap: c.mat = kHair; break;
        case kPartHead: c.mat = IsHair(hf, hu, hl) ? kHair : kSkin; break;
        case kPartTorso: {
          // Below the navel the trunk is in the shorts, topped by the elastic.
          double below = -Dot(h.p - rig.belly_front, up);
          c.mat = below > 1.2 ? kShorts : kSkin;
          c.waistband = below > 1.2 && below < 2.9;
          break;
        }
        default: c.mat = kSkin; break;
      }
      // Light: 0 in full shadow .. 1 facing the lamp.
      double v = std::clamp((Dot(h.n, light) + 0.45) / 1.45, 0.0, 1.0);
      if (Shadowed(rig, h.p, light, c.group)) v -= 0.3;
      if (c.mat == kHair) {
        // Strands: the shading ripples across the head from the crown.
        double strand = std::sin(std::atan2(hl, hf) * 7.0 + hu * 2.5);
        v += strand > 0.55 ? -0.12 : strand < -0.85 ? 0.1 : 0;
        c.shine = v > 0.97 && strand < 0.3;
      }
      c.light = std::clamp(v, 0.0, 0.999);
    }
  }

  Image img{};
  auto at = [&](int x, int y) -> const Cell* {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return nullptr;
    return &cells[y * kW + x];
  };
  const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Cell& c = cells[y * kW + x];
      if (!c.hit) {
        // Outline: empty pixels next to the figure.  Where the figure is lit it is drawn in
        // the dark of what it touches, on the shadow side in the darkest colour.
        int best = -1;
        double depth = -1e9;
        for (int i = 0; i < 4; ++i) {
          const Cell* q = at(x + dx[i], y + dy[i]);
          if (q && q->hit && q->depth > depth) best = i, depth = q->depth;
        }
        if (best < 0) continue;
        const Cell* q = at(x + dx[best], y + dy[best]);
        // The outline pixel lies at -(dx, dy) from the figure; the light comes from the upper left.
        bool lit = -dx[best] * -0.55 + -dy[best] * -0.75 > 0;
        img[y * kW + x] = uint8_t(lit ? kLine[q->mat] : kOutline);
        continue;
      }
      bool line = false, crease = false, fringe = false;
      for (int i = 0; i < 4; ++i) {
        const Cell* q = at(x + dx[i], y + dy[i]);
        if (!q || !q->hit) continue;
        // Behind the edge of another part.
        if (q->group != c.group && q->depth > c.depth + 0.4) {
          bool arm = q->group == kGArmL || q->group == kGArmR;
          if (c.mat == kSkin && q->mat == kSkin && q->depth < c.depth + 2.5 && !arm) crease = true;
          else line = true;
        }
        if (c.mat == kHair && q->mat == kSkin && q->group == kGHead) fringe = true;
        // The hems and the top of the shorts.
        if (c.mat == kShorts && q->mat == kSkin && q->depth > c.depth - 2.5) line = true;
      }
      const Ramp r = (c.far ? kFar : kNear)[c.mat];
      double v = c.far && c.mat != kSkin ? c.light * 0.6 : c.light;
      int reg = r.first + int(v * r.count);
      if (c.mat == kHair && c.shine) reg = kHairShine;
      if (c.mat == kShorts && c.waistband) reg = kWaistband;
      if (fringe) reg = kHairCrease;
      if (crease) reg = kSkinCrease;
      if (line) reg = kLine[c.mat];
      img[y * kW + x] = uint8_t(reg);
    }
  }

  // The face, painted where that part of the head is what the viewer sees.
  auto mark = [&](double f, double u, double l, int group, int reg, int wide = 1, int tall = 1) {
    V d = Norm({f, u, l});
    V p = rig.head_c + rig.head_ax[0] * (d.x * rig.head_r.x) + rig.head_ax[1] * (d.y * rig.head_r.y) +
          rig.head_ax[2] * (d.z * rig.head_r.z);
    if (group != kGHead) p = p + rig.head_ax[2] * (l > 0 ? 0.8 : -0.8);  // the ears stand out
    V n = Norm(rig.head_ax[0] * (d.x / rig.head_r.x) + rig.head_ax[1] * (d.y / rig.head_r.y) +
               rig.head_ax[2] * (d.z / rig.head_r.z));
    int px = int(std::floor(p.x + kW / 2.0)), py = int(std::floor((kGroundRow + 1) - p.y));
    const Cell* c = at(px, py);
    if (!c || !c->hit || c->group != group || n.z < 0.2) return;
    for (int j = 0; j < tall; ++j)
      for (int i = 0; i < wide; ++i) {
        const Cell* q = at(px + i, py + j);
        if (q && q->hit && q->group == group && q->mat == kSkin) img[(py + j) * kW + px + i] = uint8_t(reg);
      }
  };
  for (double side : {1.0, -1.0}) {
    mark(0.80, 0.04, side * 0.50, kGHead, kEye, 1, 2);
    mark(0.62, -0.22, side * 0.74, kGHead, kBlush);
    mark(-0.08, -0.10, side * 0.97, side > 0 ? kGEarL : kGEarR, kSkinCrease);
  }
  mark(0.93, -0.44, 0.06, kGHead, kMouth);
  mark(0.93, -0.44, -0.06, kGHead, kMouth);
  if (view == kFront) {
    int px = int(std::floor(rig.belly_front.x + kW / 2.0));
    int py = int(std::floor((kGroundRow + 1) - rig.belly_front.y));
    const Cell* c = at(px, py);
    if (c && c->hit && c->group == kGTorso && c->mat == kSkin) img[py * kW + px] = kSkinCrease;
  }
  return img;
}

// ---------------------------------------------------------------------------------------
// The walking cycle

// t in 0..1 is one cycle of two steps.  At t = 0 the left foot passes under the body, barely
// off the ground: that first phase is also the pose the saver shows standing at a wall.
Pose WalkPose(double t, View view) {
  const double w = 2 * kPi * t;
  const bool side = view == kSide;
  Pose p;
  for (int leg = 0; leg < 2; ++leg) {
    double ph = w + (leg == 0 ? 0 : kPi);
    double swing = std::sin(ph);            // forward-back position of the leg
    double lift = std::max(0.0, std::cos(ph));  // swinging forward: knee bent, foot up
    p.hip[leg] = 0.5 * swing + 0.3 * lift * lift;
    p.knee[leg] = 0.85 * lift * lift + 0.08 + 0.3 * swing * swing;  // a dip at each step
    p.foot[leg] = -0.15 * lift;
    double arm = -std::sin(ph);
    // Seen from the front a bent arm would hide the chest: swing it straighter.
    p.arm[leg] = (side ? 0.7 : 0.5) * arm;
    p.elbow[leg] = side ? 0.3 + 0.5 * std::max(0.0, arm) : 0.15 + 0.15 * std::max(0.0, arm);
    p.spread[leg] = 0.22;
  }
  p.sway = side ? 0 : -0.7 * std::cos(w);
  p.roll = side ? 0 : 0.05 * std::cos(w);
  p.lean = 0.04;
  p.nod = 0.02 * std::cos(2 * w);
  p.sink = 1.0 * std::pow(std::sin(w), 2);
  return p;
}

std::array<Image, kFrames> DrawFrames() {
  std::array<Image, kFrames> f{};
  for (int i = 0; i < 7; ++i) f[i] = Render(WalkPose(i / 7.0, kSide), kSide);
  for (int i = 0; i < 7; ++i)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) f[7 + i][y * kW + x] = f[i][y * kW + (kW - 1 - x)];
  for (int i = 0; i < 4; ++i) f[14 + i] = Render(WalkPose(i / 4.0, kBack), kBack);
  for (int i = 0; i < 4; ++i) f[18 + i] = Render(WalkPose(i / 4.0, kFront), kFront);
  return f;
}

// ---------------------------------------------------------------------------------------
// Output

bool WriteSource(const char* path, const std::array<Image, kFrames>& frames,
                 const std::array<Rgb, 256>& pal) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fprintf(f, "// Generated by art/baby/make_baby.cpp; edit that, not this.\n");
  std::fprintf(f, "#include \"art/baby.h\"\n\n");
  std::fprintf(f, "const uint8_t kBabyFrames[kBabyFrameCount][3072] = {\n");
  for (int i = 0; i < kFrames; ++i) {
    std::fprintf(f, "  {  // frame %d\n", i);
    for (int y = 0; y < kH; ++y) {
      std::fprintf(f, "    ");
      for (int x = 0; x < kW; ++x) std::fprintf(f, "%d,", frames[i][y * kW + x]);
      std::fprintf(f, "\n");
    }
    std::fprintf(f, "  },\n");
  }
  std::fprintf(f, "};\n\nconst uint8_t kBabyPalette[768] = {\n");
  for (int r = 0; r < 256; ++r)
    std::fprintf(f, "  %d, %d, %d,\n", pal[r].r >> 2, pal[r].g >> 2, pal[r].b >> 2);
  std::fprintf(f, "};\n");
  return std::fclose(f) == 0;
}

bool WritePreview(const char* path, const std::array<Image, kFrames>& frames,
                  const std::array<Rgb, 256>& pal, int scale) {
  // Rows: walking left, walking right, up, down; grey lines between the cells.
  const int gap = 1, cols = 7, rows = 4;
  const int width = (cols * (kW + gap) + gap) * scale;
  const int height = (rows * (kH + gap) + gap + 6) * scale;
  std::vector<uint8_t> rgb(size_t(width) * height * 3, 64);
  auto put = [&](int px, int py, Rgb c) {  // one enlarged pixel
    for (int y = 0; y < scale; ++y)
      for (int x = 0; x < scale; ++x) {
        size_t o = (size_t(py * scale + y) * width + px * scale + x) * 3;
        // The DAC holds 6 bits: show what it would show.
        rgb[o] = uint8_t((c.r >> 2) * 255 / 63);
        rgb[o + 1] = uint8_t((c.g >> 2) * 255 / 63);
        rgb[o + 2] = uint8_t((c.b >> 2) * 255 / 63);
      }
  };
  const int first[rows] = {0, 7, 14, 18}, count[rows] = {7, 7, 4, 4};
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < count[r]; ++i) {
      const Image& img = frames[first[r] + i];
      int ox = gap + i * (kW + gap), oy = gap + r * (kH + gap);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) put(ox + x, oy + y, pal[img[y * kW + x]]);
    }
  for (int reg = 0; reg <= kLastRegister; ++reg)  // the palette, register 0 first
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) put(gap + reg * 7 + x, gap + rows * (kH + gap) + y, pal[reg]);

  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &rgb[size_t(y) * width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// The limits the saver relies on; a drawing that breaks them must not become data.
bool Check(const std::array<Image, kFrames>& frames, bool verbose) {
  bool ok = true;
  std::array<int, 256> used{};
  for (int i = 0; i < kFrames; ++i) {
    int top = 0, bottom = 0;
    auto blank = [&](int y) {
      for (int x = 0; x < kW; ++x)
        if (frames[i][y * kW + x]) return false;
      return true;
    };
    while (top < kH && blank(top)) ++top;
    while (bottom < kH && blank(kH - 1 - bottom)) ++bottom;
    for (uint8_t v : frames[i]) ++used[v];
    if (verbose) std::printf("frame %2d: %d blank rows at the top, %d at the bottom\n", i, top, bottom);
    if (top < 12 || top > 16 || bottom < 14 || bottom > 17) {
      std::fprintf(stderr, "make_baby: frame %d has %d blank rows at the top, %d at the bottom\n",
                   i, top, bottom);
      ok = false;
    }
    for (uint8_t v : frames[i])
      if (v > kLastRegister) {
        std::fprintf(stderr, "make_baby: frame %d uses register %d\n", i, v);
        ok = false;
        break;
      }
  }
  if (verbose) {
    std::printf("registers used:");
    for (int r = 1; r < 256; ++r)
      if (used[r]) std::printf(" %d:%d", r, used[r]);
    std::printf("\n");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool preview = argc >= 3 && std::strcmp(argv[1], "--preview") == 0;
  if (!(argc == 2 && argv[1][0] != '-') && !(preview && argc <= 4)) {
    std::fprintf(stderr, "usage: make_baby OUT.cpp | make_baby --preview OUT.png [SCALE]\n");
    return 2;
  }
  const int scale = preview && argc == 4 ? std::atoi(argv[3]) : 4;
  if (scale < 1 || scale > 16) {
    std::fprintf(stderr, "make_baby: scale must be 1..16\n");
    return 2;
  }
  const auto frames = DrawFrames();
  const auto pal = MakePalette();
  const bool ok = Check(frames, preview);
  if (preview) {  // written even when the checks fail, to see what went wrong
    if (!WritePreview(argv[2], frames, pal, scale)) {
      std::fprintf(stderr, "make_baby: cannot write %s\n", argv[2]);
      return 1;
    }
    return ok ? 0 : 1;
  }
  if (!ok) return 1;
  if (!WriteSource(argv[1], frames, pal)) {
    std::fprintf(stderr, "make_baby: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
