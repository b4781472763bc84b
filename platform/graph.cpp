// The line-drawing library and its planar driver. The driver draws the way a
// real one does, straight into video memory through the graphics controller;
// here that is the planar pixel store, charged from the machine profile.
#include "platform/graph.h"

#include "platform/graph_common.h"
#include "platform/machine.h"

namespace {

// The adapter as the driver number that names it; 0 for one the planar driver never fits.
int16_t AdapterDriver(Adapter a) {
  switch (a) {
    case Adapter::Vga: return kGraphVga;
    case Adapter::Ega: return kGraphEga;
    case Adapter::Ega64: return kGraphEga64;
    case Adapter::EgaMono: return kGraphEgaMono;
    default: return 0;
  }
}

void SetBiosMode(Pc& pc, uint8_t mode) {
  Regs r;
  r.ax = mode;
  Intr(pc, 0x10, r);
}

// Work that may take long: interrupts come in on the way.
void ChargeCost(Pc& pc, uint64_t cost) {
  if (cost < (1u << 20)) pc.Spend(static_cast<uint32_t>(cost));
  else pc.AdvanceTo(pc.now + (cost >> 8));
}

[[gnu::always_inline]] inline void Plot(GraphState& g, Pc& pc, int32_t x, int32_t y) {
  pc.vga.planar[static_cast<size_t>(y) * kPlanarStride + static_cast<size_t>(x)] = g.colour;
  VgaMarkPlanar(pc.vga, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

}  // namespace

int16_t RegisterLinkedDriver(Pc& pc, const uint8_t* image) {
  pc.Spend(pc.profile.call);
  return RegisterDriverImage(pc.graph, image);
}

void DetectGraphics(Pc& pc, int16_t& driver, int16_t& mode) {
  GraphState& g = pc.graph;
  pc.Spend(pc.profile.call);
  DetectByBios(pc, driver, mode);
  if (driver == kGraphNotDetected) {
    // The older adapters are told apart by their CRT controllers and status
    // ports, which this machine does not model: it answers for them.
    switch (pc.config.adapter) {
      case Adapter::Cga: driver = kGraphCga; mode = 4; break;           // 640x200, 2 colours
      case Adapter::Hercules: driver = kGraphHercMono; mode = 0; break;  // 720x348
      case Adapter::Att400: driver = kGraphAtt400; mode = 5; break;     // 640x400, 2 colours
      case Adapter::Pc3270: driver = kGraphPc3270; mode = 0; break;     // 720x350
      default: break;
    }
  }
  g.result = driver == kGraphNotDetected ? kGraphNotDetected : kGraphOk;
}

void InitGraph(Pc& pc, int16_t& driver, int16_t& mode, const uint8_t* path) {
  GraphState& g = pc.graph;
  pc.Spend(pc.profile.call);
  if (driver == kGraphDetect) {
    DetectGraphics(pc, driver, mode);
    if (g.result != kGraphOk) return;
  }
  const PlanarDriverMode* chosen = ChoosePlanarMode(pc, g, driver, mode, path, AdapterDriver(pc.config.adapter));
  if (chosen == nullptr) return;
  if (!g.started) {
    Regs r;
    r.ax = 0x0F00;
    Intr(pc, 0x10, r);
    g.saved_mode = Lo(r.ax);
  }
  SetBiosMode(pc, chosen->bios_mode);   // clears the screen, loads the default colours
  const PlanarMode* screen = FindPlanarMode(chosen->bios_mode);
  EnterPlanarMode(g, *chosen, screen->width, screen->height);
}

int16_t LastGraphError(Pc& pc) {
  pc.Spend(pc.profile.call);
  return pc.graph.result;
}

void GraphErrorText(Pc& pc, int16_t code, uint8_t out[256]) {
  pc.Spend(pc.profile.call);
  GraphErrorMessage(pc.graph, code, out);
}

void SetClipWindow(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  pc.Spend(pc.profile.call);
  SetClipWindowState(pc.graph, x1, y1, x2, y2, clip);
}

void SetDrawColor(Pc& pc, uint16_t colour) {
  pc.Spend(pc.profile.call);
  SetDrawColorState(pc.graph, colour);
}

void DrawLine(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  GraphState& g = pc.graph;
  if (!g.started) {
    pc.Spend(pc.profile.call);
    return;
  }
  const uint32_t plotted = WalkLine(g, x1, y1, x2, y2, [&](int32_t x, int32_t y) { Plot(g, pc, x, y); });
  if (plotted != 0) ++pc.vga.changes;
  ChargeCost(pc, pc.profile.graph_line + static_cast<uint64_t>(pc.profile.graph_pixel) * plotted);
}

void CloseGraphics(Pc& pc) {
  GraphState& g = pc.graph;
  pc.Spend(pc.profile.call);
  if (!g.started) {
    g.result = kGraphNoInit;
    return;
  }
  SetBiosMode(pc, g.saved_mode);
  FreeLoadedDriver(pc, g);
  g.started = false;
}
