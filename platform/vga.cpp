#include "platform/vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/machine.h"

namespace {

// The 16 colours of the text and 16-colour modes, as the attribute registers
// select them from the DAC, and the EGA-compatible 64 colours the BIOS puts
// in DAC registers 0..63 for those modes.
constexpr uint8_t kDefaultAttributes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                            0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// The 200-line modes address the colours the CGA way: bit 4 is intensity.
constexpr uint8_t kCgaAttributes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
// Monochrome 350 lines: plane 0 is video (bit 3), plane 2 intensity (bit 4).
constexpr uint8_t kMonoAttributes[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                         0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};

void EgaColours(std::array<uint8_t, 768>& dac) {
  // Register bits: 0 blue, 1 green, 2 red at 2/3 intensity; 3, 4, 5 the same at 1/3.
  for (int i = 0; i < 64; ++i) {
    const int b = ((i >> 0) & 1) * 42 + ((i >> 3) & 1) * 21;
    const int g = ((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21;
    const int r = ((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21;
    dac[i * 3 + 0] = static_cast<uint8_t>(r);
    dac[i * 3 + 1] = static_cast<uint8_t>(g);
    dac[i * 3 + 2] = static_cast<uint8_t>(b);
  }
}

// 200-line modes: 64 registers that repeat the 16 CGA colours (bits 0..2
// colour, bit 4 intensity; colour 6 is brown).
void CgaColours(std::array<uint8_t, 768>& dac) {
  for (int i = 0; i < 64; ++i) {
    const int intense = (i >> 4) & 1;
    int r = ((i >> 2) & 1) * 42 + intense * 21;
    int g = ((i >> 1) & 1) * 42 + intense * 21;
    const int b = (i & 1) * 42 + intense * 21;
    if ((i & 0x17) == 0x06) g = 21;
    dac[i * 3 + 0] = static_cast<uint8_t>(r);
    dac[i * 3 + 1] = static_cast<uint8_t>(g);
    dac[i * 3 + 2] = static_cast<uint8_t>(b);
  }
}

// Monochrome modes: bit 3 video, bit 4 intensity, in grey.
void MonoColours(std::array<uint8_t, 768>& dac) {
  for (int i = 0; i < 64; ++i) {
    const uint8_t level = static_cast<uint8_t>(((i >> 3) & 1) * 42 + ((i >> 4) & 1) * 21);
    dac[i * 3 + 0] = dac[i * 3 + 1] = dac[i * 3 + 2] = level;
  }
}

// One ring of 24 hues from blue round to blue again at the given five levels.
void HueRing(std::array<uint8_t, 768>& dac, int first, const uint8_t (&level)[5]) {
  const int lo = 0, hi = 4;
  int r = lo, g = lo, b = hi;
  int index = first;
  auto put = [&] {
    dac[index * 3 + 0] = level[r];
    dac[index * 3 + 1] = level[g];
    dac[index * 3 + 2] = level[b];
    ++index;
  };
  for (r = lo; r <= hi; ++r) put();       // blue to magenta
  r = hi;
  for (b = hi - 1; b >= lo; --b) put();   // to red
  b = lo;
  for (g = lo + 1; g <= hi; ++g) put();   // to yellow
  g = hi;
  for (r = hi - 1; r >= lo; --r) put();   // to green
  r = lo;
  for (b = lo + 1; b <= hi; ++b) put();   // to cyan
  b = hi;
  for (g = hi - 1; g > lo; --g) put();    // back towards blue
}

uint64_t LineStart(uint64_t line) {   // first clock of a line (ceiling)
  return (line * kPitHz + kHorizontalHz - 1) / kHorizontalHz;
}
uint64_t BlankStart(uint64_t line) {  // the last fifth of every line is blanked
  return ((line * 5 + 4) * kPitHz + 5 * kHorizontalHz - 1) / (5 * kHorizontalHz);
}

}  // namespace

void VgaDefaultPalette(std::array<uint8_t, 768>& dac) {
  dac.fill(0);
  static constexpr uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) std::memcpy(&dac[i * 3], kCga[i], 3);
  static constexpr uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = kGrey[i];
  static constexpr uint8_t kLevels[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                            {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                            {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (int ring = 0; ring < 9; ++ring) HueRing(dac, 32 + ring * 24, kLevels[ring]);
  // 248..255 stay black.
}

bool VgaChanges::Any() const {
  if (all) return true;
  for (size_t y = 0; y < left.size(); ++y) {
    if (left[y] < right[y]) return true;
  }
  return (dac[0] | dac[1] | dac[2] | dac[3]) != 0;
}

namespace {

constexpr std::array<uint64_t, 2> kRow13h{(uint64_t{1} << (320 / kChangeBlock)) - 1, 0};   // a 320-wide row's 40 blocks

// Compares the 8-column blocks of a row whose bits are set in `look` with
// what was seen, marks those that differ (and which of their columns at each
// end did not) and takes them into the copy.
void CompareBlocks(const uint8_t* now, uint8_t* seen, const std::array<uint64_t, 2>& look, int y, VgaChanges& out) {
  static_assert(kChangeBlock == 8, "a block is one 8-byte word");
  static_assert(std::endian::native == std::endian::little, "the first column is the word's low byte");
  std::array<uint64_t, 2> blocks{};
  uint8_t* ends = out.ends[static_cast<size_t>(y)].data();
  for (int half = 0; half < 2; ++half) {
    for (uint64_t m = look[static_cast<size_t>(half)]; m != 0; m &= m - 1) {
      const int w = half * 64 + __builtin_ctzll(m);
      uint64_t a, b;
      std::memcpy(&a, now + w * 8, 8);
      std::memcpy(&b, seen + w * 8, 8);
      const uint64_t differ = a ^ b;
      if (differ == 0) continue;
      std::memcpy(seen + w * 8, &a, 8);
      ends[w] = static_cast<uint8_t>((__builtin_ctzll(differ) >> 3) | ((__builtin_clzll(differ) >> 3) << 4));
      blocks[static_cast<size_t>(half)] |= uint64_t{1} << (w & 63);
    }
  }
  // Not MarkBlocks: that marks whole blocks.
  if ((blocks[0] | blocks[1]) == 0) return;
  const int first = blocks[0] != 0 ? __builtin_ctzll(blocks[0]) : 64 + __builtin_ctzll(blocks[1]);
  const int last = blocks[1] != 0 ? 127 - __builtin_clzll(blocks[1]) : 63 - __builtin_clzll(blocks[0]);
  out.blocks[static_cast<size_t>(y)][0] |= blocks[0];
  out.blocks[static_cast<size_t>(y)][1] |= blocks[1];
  out.WidenHull(y, static_cast<uint16_t>(first * kChangeBlock), static_cast<uint16_t>((last + 1) * kChangeBlock));
}

}  // namespace

void VgaTakeChanges(Pc& pc, VgaChanges& out) {
  Vga& vga = pc.vga;
  // Everything but `ends`, which is written wherever a block is marked.
  out.all = false;
  out.left.fill(0);
  out.right.fill(0);
  out.blocks.fill({0, 0});
  out.dac.fill(0);
  const uint8_t mode = pc.VideoMode();
  // Mode 13h shows the DAC registers directly; the others through the attribute registers.
  out.all = vga.seen_mode != mode || (mode != 0x13 && vga.seen_attribute != vga.attribute);
  vga.seen_mode = mode;
  vga.seen_attribute = vga.attribute;
  for (int i = 0; i < 256; ++i) {
    if (std::memcmp(&vga.dac[i * 3], &vga.seen_dac[i * 3], 3) != 0) out.dac[i >> 6] |= uint64_t{1} << (i & 63);
  }
  vga.seen_dac = vga.dac;
  if (mode == 0x13) {
    const uint8_t* memory = pc.Linear(kVideoGraphics);
    for (int y = 0; y < 200; ++y) {
      uint8_t* seen = vga.seen_graphics.data() + y * 320;
      if (std::memcmp(memory + y * 320, seen, 320) != 0) CompareBlocks(memory + y * 320, seen, kRow13h, y, out);
    }
  } else if (IsPlanarMode(mode)) {
    for (int y = 0; y < 480; ++y) {
      if (out.all) {
        std::memcpy(vga.seen_planar.data() + y * kPlanarStride, vga.planar.data() + y * kPlanarStride, kPlanarStride);
      } else if (const auto& marks = vga.planar_marks[static_cast<size_t>(y)]; (marks[0] | marks[1]) != 0) {
        CompareBlocks(vga.planar.data() + y * kPlanarStride, vga.seen_planar.data() + y * kPlanarStride, marks, y,
                      out);
      }
    }
  } else {
    // Text: a row of cells is 16 rows of the picture, a cell 8 columns (one block).
    const uint8_t* memory = pc.Linear(kVideoText);
    for (int row = 0; row < 25; ++row) {
      uint8_t* seen = vga.seen_text.data() + row * 160;
      const uint8_t* now = memory + row * 160;
      if (std::memcmp(now, seen, 160) == 0) continue;
      for (int cell = 0; cell < 80; ++cell) {
        if (now[cell * 2] == seen[cell * 2] && now[cell * 2 + 1] == seen[cell * 2 + 1]) continue;
        seen[cell * 2] = now[cell * 2];
        seen[cell * 2 + 1] = now[cell * 2 + 1];
        for (int y = 0; y < 16; ++y) {
          out.Widen(row * 16 + y, static_cast<uint16_t>(cell * 8), static_cast<uint16_t>(cell * 8 + 8));
        }
      }
    }
  }
  vga.planar_marks.fill({0, 0});
  if (out.all) {
    out.left.fill(0);
    out.right.fill(640);
    for (auto& b : out.blocks) b = {~uint64_t{0}, ~uint64_t{0}};
    for (auto& e : out.ends) e.fill(0);
  }
}

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

void VgaSetMode(Pc& pc, uint8_t mode) {
  Vga& vga = pc.vga;
  const uint8_t base = mode & 0x7F;
  const bool keep = (mode & 0x80) != 0;
  uint8_t* bda = pc.Linear(kBiosData);
  bda[kBdaVideoMode] = base;
  bda[kBdaColumns] = IsTextMode(base) ? (base <= 1 ? 40 : 80) : (base == 0x13 ? 40 : 80);
  bda[kBdaColumns + 1] = 0;
  bda[kBdaCursor] = bda[kBdaCursor + 1] = 0;
  if (!keep) {
    if (IsTextMode(base)) {
      uint8_t* text = pc.Linear(kVideoText);
      for (int i = 0; i < 80 * 25; ++i) {
        text[i * 2] = ' ';
        text[i * 2 + 1] = 0x07;
      }
    } else {
      std::memset(pc.Linear(kVideoGraphics), 0, 0x10000);
      vga.planar.fill(0);
    }
  }
  // Every mode set loads the mode's default colours: the 256-colour set for
  // 13h, else the 64 colours of the EGA's palette and the attribute registers
  // that pick 16 of them.
  VgaDefaultPalette(vga.dac);
  const uint8_t* attributes = kDefaultAttributes;
  if (base == 0x0D || base == 0x0E) {
    CgaColours(vga.dac);
    attributes = kCgaAttributes;
  } else if (base == 0x0F) {
    MonoColours(vga.dac);
    attributes = kMonoAttributes;
  } else if (base != 0x13) {
    EgaColours(vga.dac);
  }
  // Outside 13h only the first 64 registers are the mode's; the BIOS clears
  // the rest (as DOSBox's VGA BIOS does), so nothing of 13h's set shows through.
  if (base != 0x13) std::fill(vga.dac.begin() + 64 * 3, vga.dac.end(), 0);
  std::copy(attributes, attributes + 16, vga.attribute.begin());
  if (base == 0x11) {   // two colours: 0 black, 1 bright white
    for (int i = 1; i < 16; ++i) vga.attribute[i] = 0x3F;
  }
  vga.attribute[16] = 0;
  const PlanarMode* planar = FindPlanarMode(base);
  pc.mouse.max_y = planar != nullptr ? planar->height - 1 : 199;
  VgaMarkAllPlanar(vga);
  ++vga.changes;
}

// Worked out from the line rather than by looking line after line, so that a
// busy wait jumps in the same few steps wherever in the frame it starts.
uint8_t VgaStatusAndNextChange(uint64_t clock, uint64_t& next) {
  const uint64_t scaled = clock * kHorizontalHz;
  const uint64_t line = scaled / kPitHz;
  const uint64_t within = scaled - line * kPitHz;   // position in the line, of kPitHz
  const uint64_t first = line - line % kLinesPerFrame;   // line 0 of this frame
  const uint32_t frame_line = static_cast<uint32_t>(line - first);
  if (frame_line < kVisibleLines) {
    if (within * 5 < static_cast<uint64_t>(kPitHz) * 4) {
      next = BlankStart(line);                           // into the line's blanking
      return 0;
    }
    next = frame_line + 1 < kVisibleLines ? LineStart(line + 1)
                                          : LineStart(first + kRetraceFirstLine);   // blanking goes on to the retrace
    return 0x01;
  }
  if (frame_line < kRetraceFirstLine) {
    next = LineStart(first + kRetraceFirstLine);
    return 0x01;
  }
  if (frame_line < kRetraceFirstLine + kRetraceLines) {
    next = LineStart(first + kRetraceFirstLine + kRetraceLines);
    return 0x09;
  }
  next = LineStart(first + kLinesPerFrame);              // the next frame's first line
  return 0x01;
}

bool VgaInLineBlanking(uint64_t clock, uint64_t& next_line, uint64_t& next_blank, uint64_t& blank_end) {
  const uint64_t scaled = clock * kHorizontalHz;
  const uint64_t line = scaled / kPitHz;
  const uint64_t within = scaled - line * kPitHz;
  const uint64_t frame_line = line % kLinesPerFrame;
  if (frame_line + 1 >= kVisibleLines || within * 5 < static_cast<uint64_t>(kPitHz) * 4) return false;
  next_line = LineStart(line + 1);
  next_blank = BlankStart(line + 1);
  // The next line's blanking ends with the line after it, or goes on to the retrace.
  blank_end = frame_line + 2 < kVisibleLines ? LineStart(line + 2) : LineStart(line - frame_line + kRetraceFirstLine);
  return true;
}

uint8_t VgaStatusAt(uint64_t clock) {
  uint64_t next;
  return VgaStatusAndNextChange(clock, next);
}

uint64_t VgaNextStatusChange(uint64_t clock) {
  uint64_t next;
  VgaStatusAndNextChange(clock, next);
  return next;
}

uint64_t VgaNextRetraceStart(uint64_t clock) {
  const uint64_t line = clock * kHorizontalHz / kPitHz;
  uint64_t frame = line / kLinesPerFrame;
  uint64_t start = LineStart(frame * kLinesPerFrame + kRetraceFirstLine);
  if (start <= clock) start = LineStart((frame + 1) * kLinesPerFrame + kRetraceFirstLine);
  return start;
}

uint64_t VgaNextRetraceChange(uint64_t clock) {
  const uint64_t line = clock * kHorizontalHz / kPitHz;
  const uint64_t frame = line / kLinesPerFrame;
  const uint64_t end = LineStart(frame * kLinesPerFrame + kRetraceFirstLine + kRetraceLines);
  if (VgaStatusAt(clock) & 0x08) return end > clock ? end : clock + 1;
  return VgaNextRetraceStart(clock);
}

void VgaWriteBytes(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count) {
  if (port != 0x3C9) {
    for (uint32_t i = 0; i < count; ++i) {
      pc.Spend(pc.profile.port);
      VgaWrite(pc, port, data[i]);
    }
    return;
  }
  // A palette load: as OutPort byte by byte, but the stretches in which no
  // event comes due (nothing can look at the DAC meanwhile) in one go.
  Vga& vga = pc.vga;
  for (uint32_t i = 0; i < count;) {
    const uint32_t quiet = pc.SpendQuietly(pc.profile.port, count - i);
    uint32_t index = vga.write_index, phase = vga.write_phase, changes = vga.changes;
    for (const uint32_t end = i + quiet; i < end; ++i) {
      uint8_t& cell = vga.dac[index * 3 + phase];
      const auto value = static_cast<uint8_t>(data[i] & 0x3F);
      changes += cell != value;
      cell = value;
      if (++phase == 3) {
        phase = 0;
        index = (index + 1) & 0xFF;
      }
    }
    vga.write_index = static_cast<uint8_t>(index);
    vga.write_phase = static_cast<uint8_t>(phase);
    vga.changes = changes;
    if (i < count) {
      pc.Spend(pc.profile.port);
      VgaWriteDac(vga, data[i]);
      ++i;
    }
  }
}

void VgaWrite(Pc& pc, uint16_t port, uint8_t value) {
  Vga& vga = pc.vga;
  switch (port) {
    case 0x3C7:
      vga.read_index = value;
      vga.read_phase = 0;
      vga.dac_state = 3;
      break;
    case 0x3C8:
      vga.write_index = value;
      vga.write_phase = 0;
      vga.dac_state = 0;
      break;
    case 0x3C9:
      VgaWriteDac(vga, value);
      break;
    default:
      break;
  }
}

uint8_t VgaRead(Pc& pc, uint16_t port) {
  Vga& vga = pc.vga;
  switch (port) {
    case 0x3C7:
      return vga.dac_state;
    case 0x3C8:
      return vga.write_index;
    case 0x3C9: {
      const uint8_t value = vga.dac[vga.read_index * 3 + vga.read_phase];
      if (++vga.read_phase == 3) {
        vga.read_phase = 0;
        ++vga.read_index;
      }
      return value;
    }
    case 0x3DA:
      return VgaStatusAt(pc.now);
    default:
      return 0xFF;
  }
}
