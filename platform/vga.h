// VGA: BIOS modes 2, 3 (80x25 text), the planar modes 0Dh..12h (EGA's 16
// colours at 200 and 350 lines, VGA's 640x480 with 2 and 16 colours) and 13h
// (320x200, 256 colours); the DAC and input status register 1.
//
// DAC: writing 3C8h sets the write index, writing 3C7h the read index; each
// sets its own three-byte phase to red. 3C9h writes or reads one 6-bit
// component and the index advances after the third. Reading 3C7h tells which
// way the DAC was used last (0 written, 3 read).
// Input status 3DAh: bit 3 is the vertical retrace pulse (two lines at 70 Hz),
// bit 0 is set while the display is disabled (horizontal or vertical blanking).
// Both follow from the clock alone, in every mode: the 400-line timing.
// Planar modes keep one byte per pixel (the four planes' bits together):
// simpler than the card, and all that the BIOS pixel calls can see.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

struct Vga {
  std::array<uint8_t, 768> dac{};   // 256 x (red, green, blue), 6 bits each
  uint8_t write_index = 0, write_phase = 0;
  uint8_t read_index = 0, read_phase = 0;
  uint8_t dac_state = 0;
  std::array<uint8_t, 17> attribute{};   // palette registers 0..15, overscan
  std::array<uint8_t, 640 * 480> planar{};
  uint32_t changes = 0;   // bumped whenever the DAC or planar memory changes
  // What the host showed last, to tell it what changed since (VgaTakeChanges).
  // Planar writes go through the platform and mark their block of 8 columns;
  // mode 13h and text memory are written straight through pointers, so their
  // rows are compared with a copy instead (a few microseconds a present).
  // The marked planar blocks are then compared with a copy, so that a pixel
  // drawn and put back by the next present counts as unchanged. (Marks, not a
  // span a row: a few hundred stars scattered over the screen would make
  // nearly every row's span the whole row.)
  std::array<std::array<uint64_t, 2>, 480> planar_marks{};   // bit b of a row: its columns 8b..8b+7
  std::array<uint8_t, 640 * 480> seen_planar{};
  std::array<uint8_t, 64000> seen_graphics{};
  std::array<uint8_t, 4000> seen_text{};
  std::array<uint8_t, 768> seen_dac{};
  std::array<uint8_t, 17> seen_attribute{};
  int16_t seen_mode = -1;   // none yet: the first look repaints everything
  // The input status read last and the clock of its next change: a busy wait
  // reads the same value many times over (the clock only moves forwards).
  uint8_t status = 0;
  uint64_t status_until = 0;
};

// What changed on the monitor since the host last looked: in row y of the
// picture (up to 480 rows) the columns left[y]..right[y]-1, none while
// left[y] >= right[y]; within them only the blocks of kChangeBlock columns
// whose bit is set in blocks[y] (bit b: columns 8b..8b+7), and of those
// only the columns FirstChanged..EndChanged-1; the DAC registers whose colour
// changed; `all` when the mode or the colour selection changed.
constexpr int kChangeBlock = 8;
constexpr int kMostBlocks = 640 / kChangeBlock;   // in a row
struct VgaChanges {
  bool all = false;
  std::array<uint16_t, 480> left{}, right{};
  std::array<std::array<uint64_t, 2>, 480> blocks{};
  // Of a changed block, how many of its columns kept their pixels at its
  // left end (low four bits) and at its right end (high four bits): a moving
  // edge changes a pixel or two of a block. Read only where the block's bit
  // is set, so that every way of setting a bit writes it (0: the whole block)
  // and nothing needs to clear it.
  std::array<std::array<uint8_t, kMostBlocks>, 480> ends{};
  std::array<uint64_t, 4> dac{};
  bool RowChanged(int y) const { return left[y] < right[y]; }
  bool BlockChanged(int y, int block) const { return (blocks[y][block >> 6] >> (block & 63)) & 1; }
  // The changed columns of a changed block lie in FirstChanged..EndChanged-1.
  int FirstChanged(int y, int block) const { return block * kChangeBlock + (ends[y][block] & 15); }
  int EndChanged(int y, int block) const { return (block + 1) * kChangeBlock - (ends[y][block] >> 4); }
  void Widen(int y, uint16_t from, uint16_t to) {   // columns from..to-1
    if (from >= to) return;
    for (int b = from / kChangeBlock; b <= (to - 1) / kChangeBlock; ++b) {
      blocks[y][b >> 6] |= uint64_t{1} << (b & 63);
      ends[y][b] = 0;
    }
    WidenHull(y, from, to);
  }
  // Marks the blocks set in `m` (bit b of m[b / 64]) in row y, whole.
  void MarkBlocks(int y, const std::array<uint64_t, 2>& m) {
    if ((m[0] | m[1]) == 0) return;
    const int first = m[0] != 0 ? __builtin_ctzll(m[0]) : 64 + __builtin_ctzll(m[1]);
    const int last = m[1] != 0 ? 127 - __builtin_clzll(m[1]) : 63 - __builtin_clzll(m[0]);
    blocks[y][0] |= m[0];
    blocks[y][1] |= m[1];
    // Blocks between them that are not marked do not read theirs.
    std::fill(ends[y].begin() + std::min(first, kMostBlocks), ends[y].begin() + std::min(last + 1, kMostBlocks),
              uint8_t{0});
    WidenHull(y, static_cast<uint16_t>(first * kChangeBlock), static_cast<uint16_t>((last + 1) * kChangeBlock));
  }
  // Row y's hull left..right-1 grown to hold columns from..to-1.
  void WidenHull(int y, uint16_t from, uint16_t to) {
    if (left[y] >= right[y]) {
      left[y] = from;
      right[y] = to;
      return;
    }
    if (from < left[y]) left[y] = from;
    if (to > right[y]) right[y] = to;
  }
  // The first block from `b` on (up to `end`) whose bit is `set`.
  int NextBlock(int y, int b, int end, bool set) const {
    while (b < end) {
      uint64_t word = blocks[y][b >> 6];
      if (!set) word = ~word;
      word &= ~uint64_t{0} << (b & 63);
      if (word != 0) return std::min(end, (b & ~63) + __builtin_ctzll(word));
      b = (b & ~63) + 64;
    }
    return end;
  }
  void Clear(int y) {
    left[y] = right[y] = 0;
    blocks[y] = {0, 0};
  }
  bool UsesChangedColour(const uint64_t (&used)[4]) const {
    return ((used[0] & dac[0]) | (used[1] & dac[1]) | (used[2] & dac[2]) | (used[3] & dac[3])) != 0;
  }
  bool Any() const;
};

inline void VgaMarkPlanar(Vga& vga, uint32_t x, uint32_t y) {
  if (y >= 480 || x >= 640) return;
  const uint32_t block = x / kChangeBlock;
  vga.planar_marks[y][block >> 6] |= uint64_t{1} << (block & 63);
}
// Every block of the planar picture marked (80 of the 128 bits a row).
inline void VgaMarkAllPlanar(Vga& vga) {
  vga.planar_marks.fill({~uint64_t{0}, (uint64_t{1} << (kMostBlocks - 64)) - 1});
}

// One component written to the DAC's data port 3C9h.
inline void VgaWriteDac(Vga& vga, uint8_t value) {
  uint8_t& cell = vga.dac[vga.write_index * 3 + vga.write_phase];
  if (cell != (value & 0x3F)) {
    cell = value & 0x3F;
    ++vga.changes;
  }
  if (++vga.write_phase == 3) {
    vga.write_phase = 0;
    ++vga.write_index;   // wraps 255 -> 0
  }
}

struct Pc;
void VgaWrite(Pc& pc, uint16_t port, uint8_t value);
// OutPort of each byte in turn (the port's time spent before each write).
void VgaWriteBytes(Pc& pc, uint16_t port, const uint8_t* data, uint32_t count);
uint8_t VgaRead(Pc& pc, uint16_t port);
uint8_t VgaStatusAt(uint64_t clock);
uint64_t VgaNextStatusChange(uint64_t clock);
// Both at once, from one look at where in the frame the clock is.
uint8_t VgaStatusAndNextChange(uint64_t clock, uint64_t& next);
// Whether `clock` lies in the horizontal blanking of a picture line whose next
// line is a picture line too; if so, that next line's start, its blanking's
// start and the status change after that.
bool VgaInLineBlanking(uint64_t clock, uint64_t& next_line, uint64_t& next_blank, uint64_t& blank_end);
// The status at `now`, kept until it changes: a busy wait reads it many times.
inline uint8_t VgaInputStatus(Vga& vga, uint64_t now) {
  if (now >= vga.status_until) vga.status = VgaStatusAndNextChange(now, vga.status_until);
  return vga.status;
}
uint64_t VgaNextRetraceStart(uint64_t clock);
uint64_t VgaNextRetraceChange(uint64_t clock);   // next start or end of the retrace pulse (bit 3)
void VgaSetMode(Pc& pc, uint8_t mode);   // what INT 10h 00h does to the card
void VgaDefaultPalette(std::array<uint8_t, 768>& dac);
// What changed on the monitor since the last call (the first call: everything).
void VgaTakeChanges(Pc& pc, VgaChanges& out);
bool IsTextMode(uint8_t mode);

// A planar mode's screen. Pixel (x, y) is planar[y * kPlanarStride + x]; only
// the bits of `planes` exist (0Fh 16 colours, 01h 2 colours, 05h monochrome:
// planes 0 and 2, video and intensity).
constexpr int kPlanarStride = 640;
struct PlanarMode {
  uint8_t mode;
  uint16_t width, height;
  uint8_t planes;
};
// Modes 0Dh..12h in order, so that a pixel call finds its mode in one step.
inline constexpr PlanarMode kPlanarModes[] = {
    {0x0D, 320, 200, 0x0F}, {0x0E, 640, 200, 0x0F}, {0x0F, 640, 350, 0x05},
    {0x10, 640, 350, 0x0F}, {0x11, 640, 480, 0x01}, {0x12, 640, 480, 0x0F},
};
constexpr bool PlanarModesInOrder() {
  for (unsigned i = 0; i < sizeof kPlanarModes / sizeof kPlanarModes[0]; ++i) {
    if (kPlanarModes[i].mode != kPlanarModes[0].mode + i) return false;
  }
  return true;
}
static_assert(PlanarModesInOrder());
// Null for the other modes.
inline const PlanarMode* FindPlanarMode(uint8_t mode) {
  const unsigned i = static_cast<unsigned>(mode) - kPlanarModes[0].mode;
  return i < sizeof kPlanarModes / sizeof kPlanarModes[0] ? &kPlanarModes[i] : nullptr;
}
inline bool IsPlanarMode(uint8_t mode) { return FindPlanarMode(mode) != nullptr; }
