// Line arts: a kaleidoscope of a bouncing line and its three mirror images,
// with a trail of 100, drawn through the 16-colour line library.
#include "savers/lineart/lineart.h"

#include "frame/lifecycle.h"
#include "platform/graph.h"

namespace {

[[gnu::used]] constinit const auto kSignature =
    MakeSaverSignature("\\\\SAVER\\ Line Arts (VGA) //END/,MenuVox, screen saver module of the MenuVox shell");

constexpr char kErrorPrefix[] = "Graphics error: ";

// Looks at the first parameter's first two characters only. arg[0] is the string's length, so "/h"
// and "/High" both pass and a lone "/" does not.
bool HighResolutionSwitch(Pc& pc) {
  if (ParamCount(pc) < 1) return false;
  uint8_t arg[256];
  ParamStr(pc, 1, arg);
  return arg[0] >= 2 && arg[1] == '/' && (arg[2] == 'H' || arg[2] == 'h');
}

// Ends the module when `code` is a failure: the message black on black (the
// opening fade left every colour so), a key, exit code 1.
void CheckGraphics(Pc& pc, int16_t code) {
  if (code == 0) return;
  uint8_t text[256];
  GraphErrorText(pc, code, text);
  // Room for the prefix's 16 characters without its NUL and the 255 that a length byte allows at
  // most.
  char line[sizeof kErrorPrefix - 1 + 255];
  uint16_t n = 0;
  for (const char c : kErrorPrefix) {
    if (c != '\0') line[n++] = c;
  }
  for (int i = 0; i < text[0]; ++i) line[n++] = static_cast<char>(text[1 + i]);
  ConsoleWriteLine(pc, line, n);
  while (!ConsoleKeyPressed(pc)) {
  }
  ConsoleReadKey(pc);
  Halt(pc, 1);
}

}  // namespace

void StartLineGraphics(LineArt& g) {
  Pc& pc = *g.s.pc;
  g.high_resolution = HighResolutionSwitch(pc);
  g.history_index = 1;
  g.colour_countdown = 0;
  // Zero makes the first LineStep draw velocities before Bounce reads them. The first colours are
  // drawn at the end of this function instead.
  g.velocity_countdown = 0;
  // Has to come before InitGraph, which then finds the driver in memory and needs no file for it.
  RegisterLinkedDriver(pc, kPlanarDriverImage);
  int16_t driver = 0, mode = 0;
  DetectGraphics(pc, driver, mode);
  CheckGraphics(pc, LastGraphError(pc));
  switch (driver) {
    case kGraphCga:
    case kGraphPc3270:
      g.v = 7;
      driver = kGraphCga;
      mode = 1;
      break;
    case kGraphMcga:
      g.v = 7;
      if (mode == 4 || mode == 5) mode = 1;
      break;
    case kGraphEga:
    case kGraphEga64:
      g.v = 16;
      // Only the EGA heeds the switch: mode 1 has 350 lines, mode 0 has 200. The figure keeps its
      // rectangle in both.
      mode = g.high_resolution ? 1 : 0;
      break;
    case kGraphEgaMono:
    case kGraphHercMono:
    case kGraphVga:
      g.v = 16;
      break;
    case kGraphAtt400:
      if (mode == 1 || mode == 2 || mode == 4 || mode == 5) {
        g.v = 7;
        mode = 1;
      }
      break;
    default:
      g.v = 0;
      break;
  }
  const uint8_t here[1] = {0};   // driver files from the current directory
  InitGraph(pc, driver, mode, here);
  CheckGraphics(pc, LastGraphError(pc));
  // LineStep erases a slot before refilling it, so until the trail is full, after 100 steps, it
  // erases these points at the centre.
  for (LineEnds& e : g.history) e = LineEnds{kCentreX, kCentreY, kCentreX, kCentreY};
  g.x1 = g.x2 = kCentreX;
  g.y1 = g.y2 = kCentreY;
  SetClipWindow(pc, 1, 1, kLimitX, kLimitY, true);
  NewColours(g);
}

void NewColours(LineArt& g) {
  Pc& pc = *g.s.pc;
  g.c1 = static_cast<int16_t>(Random(pc, 255) + 1);
  g.c2 = static_cast<int16_t>(Random(pc, 255) + 1);
  g.c3 = static_cast<int16_t>(Random(pc, 255) + 1);
  g.c4 = static_cast<int16_t>(Random(pc, 255) + 1);
  g.colour_countdown = static_cast<int16_t>((Random(pc, 5) + 1) * 3);
}

// The range is centred on zero: v = 16 gives -8..7, v = 7 gives -3..3. A velocity of 0 leaves that
// end still on its axis. The set lasts 2, 4, 6 or 8 steps.
void NewVelocities(LineArt& g) {
  Pc& pc = *g.s.pc;
  const uint16_t range = static_cast<uint16_t>(g.v);
  const int16_t half = static_cast<int16_t>(g.v / 2);
  g.dx1 = static_cast<int16_t>(Random(pc, range) - half);
  g.dx2 = static_cast<int16_t>(Random(pc, range) - half);
  g.dy1 = static_cast<int16_t>(Random(pc, range) - half);
  g.dy2 = static_cast<int16_t>(Random(pc, range) - half);
  g.velocity_countdown = static_cast<int16_t>((Random(pc, 4) + 1) * 2);
}

void Bounce(int16_t& p, int16_t& v, int16_t limit) {
  const int16_t q = static_cast<int16_t>(p + v);
  // With p 315, v 5 and limit 317, q is 320: p stays at 315, v becomes -5 and the next step
  // reaches 310.
  if (q < 1 || q > limit) v = static_cast<int16_t>(-v);
  else p = q;
}

// k1 colours the line itself, k2 its left-right mirror, k3 its top-bottom mirror and k4 the one
// turned both ways. An end at x 100 is mirrored to 217.
void DrawFourFold(Pc& pc, const LineEnds& e, int16_t k1, int16_t k2, int16_t k3, int16_t k4) {
  const int16_t mx1 = static_cast<int16_t>(kLimitX - e.x1), mx2 = static_cast<int16_t>(kLimitX - e.x2);
  const int16_t my1 = static_cast<int16_t>(kLimitY - e.y1), my2 = static_cast<int16_t>(kLimitY - e.y2);
  SetDrawColor(pc, static_cast<uint16_t>(k1));
  DrawLine(pc, e.x1, e.y1, e.x2, e.y2);
  SetDrawColor(pc, static_cast<uint16_t>(k2));
  DrawLine(pc, mx1, e.y1, mx2, e.y2);
  SetDrawColor(pc, static_cast<uint16_t>(k3));
  DrawLine(pc, e.x1, my1, e.x2, my2);
  SetDrawColor(pc, static_cast<uint16_t>(k4));
  DrawLine(pc, mx1, my1, mx2, my2);
}

// The history is a ring: the slot at history_index holds the line drawn 100 steps ago. It must be
// erased before the new ends overwrite it, since nothing else remembers where it was.
void LineStep(LineArt& g) {
  Pc& pc = *g.s.pc;
  ConsoleDelay(pc, 10);
  LineEnds& slot = g.history[g.history_index - 1];
  DrawFourFold(pc, slot, 0, 0, 0, 0);
  if (g.colour_countdown == 0) NewColours(g);
  if (g.velocity_countdown == 0) NewVelocities(g);
  Bounce(g.x1, g.dx1, kLimitX);
  Bounce(g.x2, g.dx2, kLimitX);
  Bounce(g.y1, g.dy1, kLimitY);
  Bounce(g.y2, g.dy2, kLimitY);
  // About one step in five. A midpoint lies between two values already within the limits, so the
  // ends stay where Bounce needs them.
  if (Random(pc, 5) == 3) {
    // Only the first end's x and the second end's y move to the midpoint.
    g.x1 = static_cast<int16_t>((g.x1 + g.x2) / 2);
    g.y2 = static_cast<int16_t>((g.y1 + g.y2) / 2);
  }
  slot = LineEnds{g.x1, g.y1, g.x2, g.y2};
  DrawFourFold(pc, slot, g.c1, g.c2, g.c3, g.c4);
  g.history_index = static_cast<int16_t>(g.history_index == kHistoryLength ? 1 : g.history_index + 1);
  // The countdowns are tested for exactly 0. Each new draw sets at least 2, so they cannot slip
  // below it: a countdown of 3 covers this step and two more.
  --g.colour_countdown;
  --g.velocity_countdown;
}

// StartSaver comes first because the graphics start-up reaches the machine through g.s.pc. Input
// is polled after a step, so at least one is drawn.
int LineArtMain(Pc& pc) {
  LineArt& g = ModuleGlobals<LineArt>(pc);
  Saver& s = g.s;
  StartSaver(s, pc, kSignature.bytes);

  FadeOut(s, 18);
  StartLineGraphics(g);
  do {
    LineStep(g);
  } while (!InputPoll(s));
  CloseGraphics(pc);
  return 0;
}

const ModuleInfo kLineArtModule = {"lineart", &LineArtMain, kSignature.bytes};
