// The line-drawing library on a real card: adapter detection through the
// BIOS and the CRT controllers, the planar driver drawing through the
// graphics controller's set/reset and bit mask registers.
#include "platform/graph.h"

#include "platform/dos/dos_pc.h"
#include "platform/graph_common.h"

namespace {

void BiosMode(Pc& pc, uint8_t mode) {
  Regs r;
  r.ax = mode;
  Intr(pc, 0x10, r);
}

// Whether a CRT controller answers at `base`: its cursor register keeps a value.
bool CrtcAt(Pc& pc, uint16_t base) {
  OutPort(pc, base, 0x0F);
  const uint8_t old = InPort(pc, static_cast<uint16_t>(base + 1));
  OutPort(pc, static_cast<uint16_t>(base + 1), 0x66);
  for (int i = 0; i < 100; ++i) {}
  const uint8_t got = InPort(pc, static_cast<uint16_t>(base + 1));
  OutPort(pc, static_cast<uint16_t>(base + 1), old);
  return got == 0x66;
}

// Graphics controller registers.
void Gc(Pc& pc, uint8_t index, uint8_t value) {
  OutPort(pc, 0x3CE, index);
  OutPort(pc, 0x3CF, value);
}

}  // namespace

int16_t RegisterLinkedDriver(Pc& pc, const uint8_t* image) { return RegisterDriverImage(pc.graph, image); }

void DetectGraphics(Pc& pc, int16_t& driver, int16_t& mode) {
  DosGraph& g = pc.graph;
  DetectByBios(pc, driver, mode);
  if (driver == kGraphNotDetected) {
    if (CrtcAt(pc, 0x3D4)) {
      driver = kGraphCga;
      mode = 4;
    } else if (CrtcAt(pc, 0x3B4)) {
      driver = kGraphHercMono;
      mode = 0;
    }
  }
  g.adapter = driver > 0 ? static_cast<uint8_t>(driver) : 0;
  g.result = driver == kGraphNotDetected ? kGraphNotDetected : kGraphOk;
}

void InitGraph(Pc& pc, int16_t& driver, int16_t& mode, const uint8_t* path) {
  DosGraph& g = pc.graph;
  if (driver == kGraphDetect) {
    DetectGraphics(pc, driver, mode);
    if (g.result != kGraphOk) return;
  } else if (g.adapter == 0) {
    int16_t d = 0, m = 0;
    DetectGraphics(pc, d, m);
  }
  const PlanarDriverMode* chosen = ChoosePlanarMode(pc, g, driver, mode, path, g.adapter);
  if (chosen == nullptr) return;
  if (!g.started) {
    Regs r;
    r.ax = 0x0F00;
    Intr(pc, 0x10, r);
    g.saved_mode = Lo(r.ax);
  }
  BiosMode(pc, chosen->bios_mode);
  EnterPlanarMode(g, *chosen, chosen->width, chosen->height);
}

int16_t LastGraphError(Pc& pc) { return pc.graph.result; }

void GraphErrorText(Pc& pc, int16_t code, uint8_t out[256]) { GraphErrorMessage(pc.graph, code, out); }

void SetClipWindow(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  SetClipWindowState(pc.graph, x1, y1, x2, y2, clip);
}

void SetDrawColor(Pc& pc, uint16_t colour) { SetDrawColorState(pc.graph, colour); }

void DrawLine(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  DosGraph& g = pc.graph;
  if (!g.started) return;
  volatile uint8_t* video = RealPtr(pc, 0xA000, 0);
  // Set/reset gives every plane its bit of the colour; the bit mask picks the pixel.
  Gc(pc, 0, g.colour);
  Gc(pc, 1, 0x0F);
  Gc(pc, 3, 0);
  Gc(pc, 5, 0);
  WalkLine(g, x1, y1, x2, y2, [&](int32_t x, int32_t y) {
    volatile uint8_t* p = video + y * 80 + (x >> 3);
    Gc(pc, 8, static_cast<uint8_t>(0x80 >> (x & 7)));
    const uint8_t latch = *p;   // loads the latches: the other pixels stay
    *p = latch;
  });
  Gc(pc, 1, 0);
  Gc(pc, 8, 0xFF);
}

void CloseGraphics(Pc& pc) {
  DosGraph& g = pc.graph;
  if (!g.started) {
    g.result = kGraphNoInit;
    return;
  }
  BiosMode(pc, g.saved_mode);
  FreeLoadedDriver(pc, g);
  g.started = false;
}
