// The line-drawing library and its planar driver. The driver draws the way a
// real one does, straight into video memory through the graphics controller;
// here that is the planar pixel store, charged from the machine profile.
#include "platform/graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"

const uint8_t kPlanarDriverImage[kGraphDriverHeader] = {'M', 'V', 'X', 'G', 'D', 'R', 'V', 0x1A,
                                                        kGraphDriverVersion, kFamilyPlanar,
                                                        kGraphDriverHeader, 0, 0, 0, 0, 0};

namespace {

constexpr uint8_t kMagic[8] = {'M', 'V', 'X', 'G', 'D', 'R', 'V', 0x1A};

struct DriverInfo {
  int16_t driver;
  uint8_t family;
  const char* file;   // the driver file for this adapter
};
constexpr DriverInfo kDrivers[] = {
    {kGraphCga, kFamilyCga, "CGA.GDV"},          {kGraphMcga, kFamilyCga, "CGA.GDV"},
    {kGraphEga, kFamilyPlanar, "PLANAR.GDV"},    {kGraphEga64, kFamilyPlanar, "PLANAR.GDV"},
    {kGraphEgaMono, kFamilyPlanar, "PLANAR.GDV"}, {kGraphHercMono, kFamilyHercules, "HERC.GDV"},
    {kGraphAtt400, kFamilyAtt, "ATT.GDV"},        {kGraphVga, kFamilyPlanar, "PLANAR.GDV"},
    {kGraphPc3270, kFamilyPc3270, "IBM3270.GDV"},
};

const DriverInfo* FindDriver(int16_t driver) {
  for (const DriverInfo& d : kDrivers) {
    if (d.driver == driver) return &d;
  }
  return nullptr;
}

// A mode of the planar driver: the BIOS mode behind it and its colours.
struct PlanarDriverMode {
  int16_t driver, mode;
  uint8_t bios_mode;
  uint8_t colour_mask;
  bool mono;
};
constexpr PlanarDriverMode kPlanarDriverModes[] = {
    {kGraphEga, kGraphEgaLo, 0x0E, 0x0F, false},       {kGraphEga, kGraphEgaHi, 0x10, 0x0F, false},
    {kGraphEga64, kGraphEgaLo, 0x0E, 0x0F, false},     {kGraphEga64, kGraphEgaHi, 0x10, 0x03, false},
    {kGraphEgaMono, kGraphEgaMonoHi, 0x0F, 0x01, true}, {kGraphVga, kGraphVgaLo, 0x0E, 0x0F, false},
    {kGraphVga, kGraphVgaMed, 0x10, 0x0F, false},      {kGraphVga, kGraphVgaHi, 0x12, 0x0F, false},
};

// Whether the adapter can run the planar driver's modes for `driver`.
bool HardwareFits(Adapter a, int16_t driver) {
  switch (driver) {
    case kGraphVga: return a == Adapter::Vga;
    case kGraphEga:
    case kGraphEga64: return a == Adapter::Ega || a == Adapter::Ega64 || a == Adapter::Vga;
    case kGraphEgaMono: return a == Adapter::EgaMono;
    default: return false;
  }
}

// Checks a driver image's header; 0 or the code that refuses it.
int16_t CheckImage(const uint8_t* image, uint32_t available, uint8_t family) {
  if (available < kGraphDriverHeader || std::memcmp(image, kMagic, sizeof kMagic) != 0) return kGraphInvalidDriver;
  if (image[8] != kGraphDriverVersion) return kGraphInvalidVersion;
  const uint16_t size = static_cast<uint16_t>(image[10] | (image[11] << 8));
  if (size < kGraphDriverHeader || size > available) return kGraphInvalidDriver;
  if (image[9] != family) return kGraphInvalidDriver;
  return kGraphOk;
}

void FreeLoaded(Pc& pc) {
  GraphState& g = pc.graph;
  if (g.loaded != nullptr) FreeMem(pc, g.loaded, g.loaded_size);
  g.loaded = nullptr;
  g.loaded_size = 0;
}

// Reads the driver file `name` from the driver path onto the heap.
int16_t LoadDriverFile(Pc& pc, const uint8_t* path, const char* name, uint8_t family) {
  GraphState& g = pc.graph;
  std::snprintf(g.file_name, sizeof g.file_name, "%s", name);
  char full[80];
  const size_t dir = path != nullptr ? std::min<size_t>(path[0], 64) : 0;
  size_t n = 0;
  if (dir > 0) {
    std::memcpy(full, path + 1, dir);
    n = dir;
    if (full[n - 1] != '\\' && full[n - 1] != ':') full[n++] = '\\';
  }
  std::snprintf(full + n, sizeof full - n, "%s", name);

  uint16_t handle = 0;
  if (DosOpen(pc, full, 0, &handle) != 0) return kGraphFileNotFound;
  uint32_t size = 0;
  int16_t code = kGraphOk;
  if (DosSeek(pc, handle, 2, 0, &size) != 0 || DosSeek(pc, handle, 0, 0, nullptr) != 0) {
    code = kGraphIoError;
  } else if (size < kGraphDriverHeader || size > 0xFFF0) {
    code = kGraphInvalidDriver;
  } else if (MaxAvail(pc) < size) {
    code = kGraphNoLoadMem;
  } else {
    FreeLoaded(pc);
    g.loaded_size = static_cast<uint16_t>(size);
    g.loaded = static_cast<uint8_t*>(GetMem(pc, g.loaded_size));
    uint16_t done = 0;
    if (DosRead(pc, handle, g.loaded, g.loaded_size, &done) != 0 || done != g.loaded_size) {
      code = kGraphIoError;
    } else {
      code = CheckImage(g.loaded, g.loaded_size, family);
    }
    if (code != kGraphOk) FreeLoaded(pc);
  }
  DosClose(pc, handle);
  return code;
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

void Plot(GraphState& g, Pc& pc, int32_t x, int32_t y) {
  pc.vga.planar[static_cast<size_t>(y) * kPlanarStride + static_cast<size_t>(x)] = g.colour;
  VgaMarkPlanar(pc.vga, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

}  // namespace

int16_t RegisterLinkedDriver(Pc& pc, const uint8_t* image) {
  pc.Spend(pc.profile.call);
  GraphState& g = pc.graph;
  if (image == nullptr || CheckImage(image, 0xFFFF, kFamilyPlanar) != kGraphOk) {
    g.result = kGraphInvalidDriver;
    return kGraphInvalidDriver;
  }
  g.linked = image;
  return kFamilyPlanar;
}

void DetectGraphics(Pc& pc, int16_t& driver, int16_t& mode) {
  GraphState& g = pc.graph;
  pc.Spend(pc.profile.call);
  driver = kGraphNotDetected;
  mode = 0;
  Regs r;
  r.ax = 0x1A00;   // display combination: VGA and MCGA answer
  Intr(pc, 0x10, r);
  if (Lo(r.ax) == 0x1A) {
    const uint8_t code = Lo(r.bx);
    if (code == 0x07 || code == 0x08) {
      driver = kGraphVga;
      mode = kGraphVgaHi;
    } else if (code >= 0x0A && code <= 0x0C) {
      driver = kGraphMcga;
      mode = 5;   // 640x480, 2 colours
    }
  }
  if (driver == kGraphNotDetected) {
    r = Regs{};
    r.ax = 0x1200;
    r.bx = 0x0010;   // EGA configuration: BL stays 10h without an EGA BIOS
    Intr(pc, 0x10, r);
    if (Lo(r.bx) != 0x10) {
      if (Hi(r.bx) == 1) {
        driver = kGraphEgaMono;
        mode = kGraphEgaMonoHi;
      } else {
        driver = Lo(r.bx) == 0 ? kGraphEga64 : kGraphEga;
        mode = kGraphEgaHi;
      }
    }
  }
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
  const DriverInfo* info = FindDriver(driver);
  if (info == nullptr) {
    g.result = kGraphNotDetected;
    return;
  }
  if (info->family != kFamilyPlanar || g.linked == nullptr) {
    g.result = LoadDriverFile(pc, path, info->file, info->family);
    if (g.result != kGraphOk) return;
    if (info->family != kFamilyPlanar) {
      // Only the planar family's drawing code exists here.
      FreeLoaded(pc);
      g.result = kGraphInvalidDriver;
      return;
    }
  }
  if (!HardwareFits(pc.config.adapter, driver)) {
    FreeLoaded(pc);
    g.result = kGraphNotDetected;
    return;
  }
  const PlanarDriverMode* chosen = nullptr;
  for (const PlanarDriverMode& m : kPlanarDriverModes) {
    if (m.driver == driver && m.mode == mode) chosen = &m;
  }
  if (chosen == nullptr) {
    FreeLoaded(pc);
    g.result = kGraphInvalidMode;
    return;
  }
  if (!g.started) {
    Regs r;
    r.ax = 0x0F00;
    Intr(pc, 0x10, r);
    g.saved_mode = Lo(r.ax);
  }
  SetBiosMode(pc, chosen->bios_mode);   // clears the screen, loads the default colours
  const PlanarMode* screen = FindPlanarMode(chosen->bios_mode);
  g.started = true;
  g.driver = driver;
  g.mode = mode;
  g.width = screen->width;
  g.height = screen->height;
  g.colour_mask = chosen->colour_mask;
  g.mono = chosen->mono;
  g.window_x1 = g.window_y1 = 0;
  g.window_x2 = static_cast<int16_t>(g.width - 1);
  g.window_y2 = static_cast<int16_t>(g.height - 1);
  g.clip = true;
  g.colour = g.mono ? 5 : chosen->colour_mask;   // the brightest colour
  g.result = kGraphOk;
}

int16_t LastGraphError(Pc& pc) {
  pc.Spend(pc.profile.call);
  return pc.graph.result;
}

void GraphErrorText(Pc& pc, int16_t code, uint8_t out[256]) {
  pc.Spend(pc.profile.call);
  const char* name = pc.graph.file_name;
  char text[128];
  switch (code) {
    case kGraphOk: std::snprintf(text, sizeof text, "No error"); break;
    case kGraphNoInit: std::snprintf(text, sizeof text, "Graphics not started"); break;
    case kGraphNotDetected: std::snprintf(text, sizeof text, "Graphics hardware not detected"); break;
    case kGraphFileNotFound: std::snprintf(text, sizeof text, "Device driver file not found (%s)", name); break;
    case kGraphInvalidDriver: std::snprintf(text, sizeof text, "Invalid device driver file (%s)", name); break;
    case kGraphNoLoadMem: std::snprintf(text, sizeof text, "Not enough memory to load driver"); break;
    case kGraphNoScanMem: std::snprintf(text, sizeof text, "Out of memory in scan fill"); break;
    case kGraphNoFloodMem: std::snprintf(text, sizeof text, "Out of memory in flood fill"); break;
    // This library has no fonts: no font file was ever looked for.
    case kGraphFontNotFound: std::snprintf(text, sizeof text, "Font file not found ()"); break;
    case kGraphNoFontMem: std::snprintf(text, sizeof text, "Not enough memory to load font"); break;
    case kGraphInvalidMode: std::snprintf(text, sizeof text, "Invalid graphics mode for selected driver"); break;
    case kGraphError: std::snprintf(text, sizeof text, "Graphics error"); break;
    case kGraphIoError: std::snprintf(text, sizeof text, "Graphics I/O error"); break;
    case kGraphInvalidFont: std::snprintf(text, sizeof text, "Invalid font file ()"); break;
    case kGraphInvalidFontNum: std::snprintf(text, sizeof text, "Invalid font number"); break;
    case kGraphInvalidVersion: std::snprintf(text, sizeof text, "Invalid version"); break;
    default: std::snprintf(text, sizeof text, "Graphics error (%d)", code); break;
  }
  const size_t n = std::min<size_t>(std::strlen(text), 255);
  out[0] = static_cast<uint8_t>(n);
  std::memcpy(out + 1, text, n);
}

void SetClipWindow(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  GraphState& g = pc.graph;
  pc.Spend(pc.profile.call);
  if (!g.started) return;
  if (x1 < 0 || y1 < 0 || x2 >= g.width || y2 >= g.height || x1 > x2 || y1 > y2) {
    g.result = kGraphError;
    return;
  }
  g.window_x1 = x1;
  g.window_y1 = y1;
  g.window_x2 = x2;
  g.window_y2 = y2;
  g.clip = clip;
}

void SetDrawColor(Pc& pc, uint16_t colour) {
  GraphState& g = pc.graph;
  pc.Spend(pc.profile.call);
  const uint8_t c = static_cast<uint8_t>(colour & g.colour_mask);
  g.colour = g.mono && c != 0 ? 5 : c;
}

void DrawLine(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  GraphState& g = pc.graph;
  if (!g.started) {
    pc.Spend(pc.profile.call);
    return;
  }
  // What may be drawn: the window when clipping, the screen in any case.
  const int32_t left = g.clip ? g.window_x1 : 0, top = g.clip ? g.window_y1 : 0;
  const int32_t right = g.clip ? g.window_x2 : g.width - 1, bottom = g.clip ? g.window_y2 : g.height - 1;
  int32_t x = x1 + g.window_x1, y = y1 + g.window_y1;
  const int32_t x_end = x2 + g.window_x1, y_end = y2 + g.window_y1;
  const int32_t dx = std::abs(x_end - x), dy = std::abs(y_end - y);
  const int32_t step_x = x < x_end ? 1 : -1, step_y = y < y_end ? 1 : -1;
  uint32_t plotted = 0;
  auto put = [&] {
    if (x >= left && x <= right && y >= top && y <= bottom) {
      Plot(g, pc, x, y);
      ++plotted;
    }
  };
  // Midpoint stepping along the longer axis: one pixel per step of it.
  if (dx >= dy) {
    int32_t d = 2 * dy - dx;
    for (int32_t i = 0; i <= dx; ++i) {
      put();
      if (d > 0) {
        y += step_y;
        d -= 2 * dx;
      }
      d += 2 * dy;
      x += step_x;
    }
  } else {
    int32_t d = 2 * dx - dy;
    for (int32_t i = 0; i <= dy; ++i) {
      put();
      if (d > 0) {
        x += step_x;
        d -= 2 * dy;
      }
      d += 2 * dx;
      y += step_y;
    }
  }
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
  FreeLoaded(pc);
  g.started = false;
}
