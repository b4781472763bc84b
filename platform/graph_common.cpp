// The line-drawing library's shared half; see graph_common.h.
#include "platform/graph_common.h"

#include <cstring>

// Drives the planar graphics start-up and keeps the state that drawing relies on. A driver comes
// either from an image registered beforehand or from a file read onto the heap, and both pass the
// same header check. Choosing a mode settles the driver, then the adapter, then the mode, and only
// after the caller has switched the BIOS mode is the drawing state filled in. All of this shares
// one GraphState, whose result field carries the outcome to the error text.
const uint8_t kPlanarDriverImage[kGraphDriverHeader] = {'M', 'V', 'X', 'G', 'D', 'R', 'V', 0x1A,
                                                        kGraphDriverVersion, kFamilyPlanar,
                                                        kGraphDriverHeader, 0, 0, 0, 0, 0};

namespace {

// Written as a brace list, so sizeof is exactly 8, with no terminator to upset the memcmp in
// CheckImage.
constexpr uint8_t kMagic[8] = {'M', 'V', 'X', 'G', 'D', 'R', 'V', 0x1A};

struct DriverInfo {
  int16_t driver;
  uint8_t family;
  const char* file;   // the driver file for this adapter
};
// Several adapters share a file, and the family here must match byte 9 of that file's header.
// FindDriver returns a pointer into this table, or nullptr for a number without a row.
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

// Each driver and mode pair appears once. The colour mask differs by memory as well as mode: EGA
// 64K at 640x350 keeps 2 bits, so 4 colours.
constexpr PlanarDriverMode kPlanarDriverModes[] = {
    {kGraphEga, kGraphEgaLo, 0x0E, 0x0F, false, 640, 200},     {kGraphEga, kGraphEgaHi, 0x10, 0x0F, false, 640, 350},
    {kGraphEga64, kGraphEgaLo, 0x0E, 0x0F, false, 640, 200},   {kGraphEga64, kGraphEgaHi, 0x10, 0x03, false, 640, 350},
    {kGraphEgaMono, kGraphEgaMonoHi, 0x0F, 0x01, true, 640, 350}, {kGraphVga, kGraphVgaLo, 0x0E, 0x0F, false, 640, 200},
    {kGraphVga, kGraphVgaMed, 0x10, 0x0F, false, 640, 350},    {kGraphVga, kGraphVgaHi, 0x12, 0x0F, false, 640, 480},
};

// Whether the adapter (a driver number) can run the planar driver's modes for `driver`.
bool HardwareFits(int16_t adapter, int16_t driver) {
  // A VGA also runs the EGA drivers, but not the reverse, and the monochrome EGA accepts only its
  // own. Adapter 0 matches no case.
  switch (driver) {
    case kGraphVga: return adapter == kGraphVga;
    case kGraphEga:
    case kGraphEga64: return adapter == kGraphEga || adapter == kGraphEga64 || adapter == kGraphVga;
    case kGraphEgaMono: return adapter == kGraphEgaMono;
    default: return false;
  }
}

// Checks a driver image's header; 0 or the code that refuses it.
int16_t CheckImage(const uint8_t* image, uint32_t available, uint8_t family) {
  // The length test comes first so that memcmp never reads past a short image.
  if (available < kGraphDriverHeader || std::memcmp(image, kMagic, sizeof kMagic) != 0) return kGraphInvalidDriver;
  if (image[8] != kGraphDriverVersion) return kGraphInvalidVersion;
  const uint16_t size = static_cast<uint16_t>(image[10] | (image[11] << 8));
  // The declared size may be smaller than what is available, but not larger. The linked image
  // declares 16, a bare header, which is the smallest size accepted.
  if (size < kGraphDriverHeader || size > available) return kGraphInvalidDriver;
  if (image[9] != family) return kGraphInvalidDriver;
  return kGraphOk;
}

// Cuts the text to fit and always terminates it, so room must be at least 1.
void CopyText(char* out, size_t room, const char* text) {
  size_t n = 0;
  while (text[n] != 0 && n + 1 < room) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

// Reads the driver file `name` from the driver path onto the heap.
int16_t LoadDriverFile(Pc& pc, GraphState& g, const uint8_t* path, const char* name, uint8_t family) {
  CopyText(g.file_name, sizeof g.file_name, name);
  char full[80];
  // The first path byte is its length, held to 64 so that everything fits in full: 64 characters,
  // a backslash, the 11 of IBM3270.GDV and the terminator make 77 of 80 bytes.
  const size_t dir = path != nullptr ? (path[0] < 64 ? path[0] : 64) : 0;
  size_t n = 0;
  if (dir > 0) {
    std::memcpy(full, path + 1, dir);
    n = dir;
    // A path ending in a backslash or a colon already joins to a name; after "A:" an added
    // backslash would turn the drive's current directory into its root.
    if (full[n - 1] != '\\' && full[n - 1] != ':') full[n++] = '\\';
  }
  CopyText(full + n, sizeof full - n, name);

  uint16_t handle = 0;
  if (DosOpen(pc, full, 0, &handle) != 0) return kGraphFileNotFound;
  uint32_t size = 0;
  int16_t code = kGraphOk;
  // Seeking to the end yields the file size; the second seek rewinds, or the read would start at
  // the end.
  if (DosSeek(pc, handle, 2, 0, &size) != 0 || DosSeek(pc, handle, 0, 0, nullptr) != 0) {
    // The upper bound also keeps the size within the 16 bits of loaded_size.
    code = kGraphIoError;
  } else if (size < kGraphDriverHeader || size > 0xFFF0) {
    code = kGraphInvalidDriver;
  } else if (MaxAvail(pc) < size) {
    code = kGraphNoLoadMem;
  } else {
    // Releases the previous driver before its pointer is overwritten. The earlier failures leave
    // that driver in place.
    FreeLoadedDriver(pc, g);
    g.loaded_size = static_cast<uint16_t>(size);
    g.loaded = static_cast<uint8_t*>(GetMem(pc, g.loaded_size));
    uint16_t done = 0;
    if (DosRead(pc, handle, g.loaded, g.loaded_size, &done) != 0 || done != g.loaded_size) code = kGraphIoError;
    else code = CheckImage(g.loaded, g.loaded_size, family);
    // After a short read or a refused header nothing stays loaded; control still falls through to
    // DosClose.
    if (code != kGraphOk) FreeLoadedDriver(pc, g);
  }
  DosClose(pc, handle);
  return code;
}

}  // namespace

// Clearing both fields makes a repeated call harmless, so failure paths can call this whether or
// not a file was loaded.
void FreeLoadedDriver(Pc& pc, GraphState& g) {
  if (g.loaded != nullptr) FreeMem(pc, g.loaded, g.loaded_size);
  g.loaded = nullptr;
  g.loaded_size = 0;
}

int16_t RegisterDriverImage(GraphState& g, const uint8_t* image) {
  // A linked image comes without a length, so 0xFFFF stands in and the header's own size is taken
  // at its word. Any refusal, even a wrong version, becomes -4, and the image registered before
  // stays.
  if (image == nullptr || CheckImage(image, 0xFFFF, kFamilyPlanar) != kGraphOk) {
    g.result = kGraphInvalidDriver;
    return kGraphInvalidDriver;
  }
  g.linked = image;
  return kFamilyPlanar;
}

void DetectByBios(Pc& pc, int16_t& driver, int16_t& mode) {
  driver = kGraphNotDetected;
  mode = 0;
  Regs r;
  r.ax = 0x1A00;   // display combination: VGA and MCGA answer
  Intr(pc, 0x10, r);
  // AL comes back as 1Ah only if the BIOS knows this call; otherwise BL means nothing.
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
    // BH tells monochrome from colour and BL gives the memory size, 0 being 64K. BX = 0003h gives
    // driver 3, mode 1; BX = 0100h gives driver 5, mode 3.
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
}

const PlanarDriverMode* ChoosePlanarMode(Pc& pc, GraphState& g, int16_t driver, int16_t mode,
                                         const uint8_t* path, int16_t adapter) {
  const DriverInfo* info = FindDriver(driver);
  if (info == nullptr) {
    g.result = kGraphNotDetected;
    return nullptr;
  }
  // A registered image spares the file only for the planar family. Because the file is read before
  // the adapter is checked, a missing file is reported as -3 even on an adapter that would not
  // fit.
  if (info->family != kFamilyPlanar || g.linked == nullptr) {
    g.result = LoadDriverFile(pc, g, path, info->file, info->family);
    if (g.result != kGraphOk) return nullptr;
    if (info->family != kFamilyPlanar) {
      // Only the planar family's drawing code exists here.
      FreeLoadedDriver(pc, g);
      g.result = kGraphInvalidDriver;
      return nullptr;
    }
  }
  if (!HardwareFits(adapter, driver)) {
    FreeLoadedDriver(pc, g);
    g.result = kGraphNotDetected;
    return nullptr;
  }
  const PlanarDriverMode* chosen = nullptr;
  for (const PlanarDriverMode& m : kPlanarDriverModes) {
    // Both numbers must match: driver 9 with mode 3 finds no row and ends as -10.
    if (m.driver == driver && m.mode == mode) chosen = &m;
  }
  if (chosen == nullptr) {
    FreeLoadedDriver(pc, g);
    g.result = kGraphInvalidMode;
  }
  return chosen;
}

// Touches no hardware, so the BIOS mode must be set first. It also discards any earlier window and
// colour.
void EnterPlanarMode(GraphState& g, const PlanarDriverMode& m, uint16_t width, uint16_t height) {
  g.started = true;
  g.driver = m.driver;
  g.mode = m.mode;
  g.width = width;
  g.height = height;
  g.colour_mask = m.colour_mask;
  g.mono = m.mono;
  g.window_x1 = g.window_y1 = 0;
  // Window edges are inclusive: a width of 640 gives 639.
  g.window_x2 = static_cast<int16_t>(g.width - 1);
  g.window_y2 = static_cast<int16_t>(g.height - 1);
  g.clip = true;
  g.colour = g.mono ? 5 : m.colour_mask;   // the brightest colour
  g.result = kGraphOk;
}

void GraphErrorMessage(const GraphState& g, int16_t code, uint8_t out[256]) {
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
    // This library has no fonts: no font file was ever looked for.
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
    // Negation happens in int, so even -32768 fits, as 32768.
    uint16_t v = static_cast<uint16_t>(code < 0 ? -code : code);
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v = static_cast<uint16_t>(v / 10);
    } while (v != 0);
    if (code < 0) put("-");
    // Digits were gathered lowest first and are put out backwards: -15 stores 5 then 1 and reads
    // "Graphics error (-15)".
    while (k > 0) {
      const char d[2] = {digits[--k], 0};
      put(d);
    }
    put(")");
  } else {
    put(text);
    if (with_name) {
      put(" (");
      put(g.file_name);
      put(")");
    } else if (with_empty) {
      put(" ()");
    }
  }
  // The length byte goes in last; put stops at 255 characters, so n cannot wrap.
  out[0] = n;
}

void SetClipWindowState(GraphState& g, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  if (!g.started) return;
  // Corners are screen coordinates, not relative to the current window. A refused window leaves
  // the old one in force.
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

void SetDrawColorState(GraphState& g, uint16_t colour) {
  const uint8_t c = static_cast<uint8_t>(colour & g.colour_mask);
  // In the monochrome mode the mask leaves 0 or 1, and 1 is stored as 5: colour 3 becomes 5,
  // colour 2 becomes 0.
  g.colour = g.mono && c != 0 ? 5 : c;
}
