// The line-drawing library on a real card: adapter detection through the
// BIOS and the CRT controllers, the planar driver drawing through the
// graphics controller's set/reset and bit mask registers.
#include "platform/graph.h"

#include <cstring>

#include "platform/dos/dos_pc.h"

const uint8_t kPlanarDriverImage[kGraphDriverHeader] = {'M', 'V', 'X', 'G', 'D', 'R', 'V', 0x1A,
                                                        kGraphDriverVersion, kFamilyPlanar,
                                                        kGraphDriverHeader, 0, 0, 0, 0, 0};

namespace {

constexpr uint8_t kMagic[8] = {'M', 'V', 'X', 'G', 'D', 'R', 'V', 0x1A};

struct DriverInfo {
  int16_t driver;
  uint8_t family;
  const char* file;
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

struct PlanarDriverMode {
  int16_t driver, mode;
  uint8_t bios_mode;
  uint8_t colour_mask;
  bool mono;
  uint16_t width, height;
};
constexpr PlanarDriverMode kPlanarDriverModes[] = {
    {kGraphEga, kGraphEgaLo, 0x0E, 0x0F, false, 640, 200},     {kGraphEga, kGraphEgaHi, 0x10, 0x0F, false, 640, 350},
    {kGraphEga64, kGraphEgaLo, 0x0E, 0x0F, false, 640, 200},   {kGraphEga64, kGraphEgaHi, 0x10, 0x03, false, 640, 350},
    {kGraphEgaMono, kGraphEgaMonoHi, 0x0F, 0x01, true, 640, 350}, {kGraphVga, kGraphVgaLo, 0x0E, 0x0F, false, 640, 200},
    {kGraphVga, kGraphVgaMed, 0x10, 0x0F, false, 640, 350},    {kGraphVga, kGraphVgaHi, 0x12, 0x0F, false, 640, 480},
};

bool HardwareFits(uint8_t adapter, int16_t driver) {
  switch (driver) {
    case kGraphVga: return adapter == kGraphVga;
    case kGraphEga:
    case kGraphEga64: return adapter == kGraphEga || adapter == kGraphEga64 || adapter == kGraphVga;
    case kGraphEgaMono: return adapter == kGraphEgaMono;
    default: return false;
  }
}

int16_t CheckImage(const uint8_t* image, uint32_t available, uint8_t family) {
  if (available < kGraphDriverHeader || std::memcmp(image, kMagic, sizeof kMagic) != 0) return kGraphInvalidDriver;
  if (image[8] != kGraphDriverVersion) return kGraphInvalidVersion;
  const uint16_t size = static_cast<uint16_t>(image[10] | (image[11] << 8));
  if (size < kGraphDriverHeader || size > available) return kGraphInvalidDriver;
  if (image[9] != family) return kGraphInvalidDriver;
  return kGraphOk;
}

void FreeLoaded(Pc& pc) {
  DosGraph& g = pc.graph;
  if (g.loaded != nullptr) FreeMem(pc, g.loaded, g.loaded_size);
  g.loaded = nullptr;
  g.loaded_size = 0;
}

void CopyText(char* out, size_t room, const char* text) {
  size_t n = 0;
  while (text[n] != 0 && n + 1 < room) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

int16_t LoadDriverFile(Pc& pc, const uint8_t* path, const char* name, uint8_t family) {
  DosGraph& g = pc.graph;
  CopyText(g.file_name, sizeof g.file_name, name);
  char full[80];
  const size_t dir = path != nullptr ? (path[0] < 64 ? path[0] : 64) : 0;
  size_t n = 0;
  if (dir > 0) {
    std::memcpy(full, path + 1, dir);
    n = dir;
    if (full[n - 1] != '\\' && full[n - 1] != ':') full[n++] = '\\';
  }
  CopyText(full + n, sizeof full - n, name);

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
    if (DosRead(pc, handle, g.loaded, g.loaded_size, &done) != 0 || done != g.loaded_size) code = kGraphIoError;
    else code = CheckImage(g.loaded, g.loaded_size, family);
    if (code != kGraphOk) FreeLoaded(pc);
  }
  DosClose(pc, handle);
  return code;
}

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

int16_t RegisterLinkedDriver(Pc& pc, const uint8_t* image) {
  DosGraph& g = pc.graph;
  if (image == nullptr || CheckImage(image, 0xFFFF, kFamilyPlanar) != kGraphOk) {
    g.result = kGraphInvalidDriver;
    return kGraphInvalidDriver;
  }
  g.linked = image;
  return kFamilyPlanar;
}

void DetectGraphics(Pc& pc, int16_t& driver, int16_t& mode) {
  DosGraph& g = pc.graph;
  driver = kGraphNotDetected;
  mode = 0;
  Regs r;
  r.ax = 0x1A00;
  Intr(pc, 0x10, r);
  if (Lo(r.ax) == 0x1A) {
    const uint8_t code = Lo(r.bx);
    if (code == 0x07 || code == 0x08) {
      driver = kGraphVga;
      mode = kGraphVgaHi;
    } else if (code >= 0x0A && code <= 0x0C) {
      driver = kGraphMcga;
      mode = 5;
    }
  }
  if (driver == kGraphNotDetected) {
    r = Regs{};
    r.ax = 0x1200;
    r.bx = 0x0010;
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
  const DriverInfo* info = FindDriver(driver);
  if (info == nullptr) {
    g.result = kGraphNotDetected;
    return;
  }
  if (info->family != kFamilyPlanar || g.linked == nullptr) {
    g.result = LoadDriverFile(pc, path, info->file, info->family);
    if (g.result != kGraphOk) return;
    if (info->family != kFamilyPlanar) {
      FreeLoaded(pc);
      g.result = kGraphInvalidDriver;
      return;
    }
  }
  if (!HardwareFits(g.adapter, driver)) {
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
  BiosMode(pc, chosen->bios_mode);
  g.started = true;
  g.driver = driver;
  g.mode = mode;
  g.width = chosen->width;
  g.height = chosen->height;
  g.colour_mask = chosen->colour_mask;
  g.mono = chosen->mono;
  g.window_x1 = g.window_y1 = 0;
  g.window_x2 = static_cast<int16_t>(g.width - 1);
  g.window_y2 = static_cast<int16_t>(g.height - 1);
  g.clip = true;
  g.colour = g.mono ? 5 : chosen->colour_mask;
  g.result = kGraphOk;
}

int16_t LastGraphError(Pc& pc) { return pc.graph.result; }

void GraphErrorText(Pc& pc, int16_t code, uint8_t out[256]) {
  const char* text = nullptr;
  bool with_name = false, with_empty = false;
  switch (code) {
    case kGraphOk: text = "No error"; break;
    case kGraphNoInit: text = "Graphics not started"; break;
    case kGraphNotDetected: text = "Graphics hardware not detected"; break;
    case kGraphFileNotFound: text = "Device driver file not found"; with_name = true; break;
    case kGraphInvalidDriver: text = "Invalid device driver file"; with_name = true; break;
    case kGraphNoLoadMem: text = "Not enough memory to load driver"; break;
    case kGraphNoScanMem: text = "Out of memory in scan fill"; break;
    case kGraphNoFloodMem: text = "Out of memory in flood fill"; break;
    case kGraphFontNotFound: text = "Font file not found"; with_empty = true; break;
    case kGraphNoFontMem: text = "Not enough memory to load font"; break;
    case kGraphInvalidMode: text = "Invalid graphics mode for selected driver"; break;
    case kGraphError: text = "Graphics error"; break;
    case kGraphIoError: text = "Graphics I/O error"; break;
    case kGraphInvalidFont: text = "Invalid font file"; with_empty = true; break;
    case kGraphInvalidFontNum: text = "Invalid font number"; break;
    case kGraphInvalidVersion: text = "Invalid version"; break;
    default: break;
  }
  uint8_t n = 0;
  auto put = [&](const char* s) {
    while (*s != 0 && n < 255) out[1 + n++] = static_cast<uint8_t>(*s++);
  };
  if (text == nullptr) {
    put("Graphics error (");
    char digits[8];
    int k = 0;
    uint16_t v = static_cast<uint16_t>(code < 0 ? -code : code);
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v = static_cast<uint16_t>(v / 10);
    } while (v != 0);
    if (code < 0) put("-");
    while (k > 0) {
      const char d[2] = {digits[--k], 0};
      put(d);
    }
    put(")");
  } else {
    put(text);
    if (with_name) {
      put(" (");
      put(pc.graph.file_name);
      put(")");
    } else if (with_empty) {
      put(" ()");
    }
  }
  out[0] = n;
}

void SetClipWindow(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  DosGraph& g = pc.graph;
  if (!g.started) return;
  if (x1 < 0 || y1 < 0 || x2 >= static_cast<int16_t>(g.width) || y2 >= static_cast<int16_t>(g.height) || x1 > x2 ||
      y1 > y2) {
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
  DosGraph& g = pc.graph;
  const uint8_t c = static_cast<uint8_t>(colour & g.colour_mask);
  g.colour = g.mono && c != 0 ? 5 : c;
}

void DrawLine(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  DosGraph& g = pc.graph;
  if (!g.started) return;
  const int32_t left = g.clip ? g.window_x1 : 0, top = g.clip ? g.window_y1 : 0;
  const int32_t right = g.clip ? g.window_x2 : g.width - 1, bottom = g.clip ? g.window_y2 : g.height - 1;
  int32_t x = x1 + g.window_x1, y = y1 + g.window_y1;
  const int32_t x_end = x2 + g.window_x1, y_end = y2 + g.window_y1;
  const int32_t dx = x_end > x ? x_end - x : x - x_end, dy = y_end > y ? y_end - y : y - y_end;
  const int32_t step_x = x < x_end ? 1 : -1, step_y = y < y_end ? 1 : -1;
  volatile uint8_t* video = RealPtr(pc, 0xA000, 0);
  // Set/reset gives every plane its bit of the colour; the bit mask picks the pixel.
  Gc(pc, 0, g.colour);
  Gc(pc, 1, 0x0F);
  Gc(pc, 3, 0);
  Gc(pc, 5, 0);
  auto put = [&] {
    if (x >= left && x <= right && y >= top && y <= bottom) {
      volatile uint8_t* p = video + y * 80 + (x >> 3);
      Gc(pc, 8, static_cast<uint8_t>(0x80 >> (x & 7)));
      const uint8_t latch = *p;   // loads the latches: the other pixels stay
      *p = latch;
    }
  };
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
  FreeLoaded(pc);
  g.started = false;
}
