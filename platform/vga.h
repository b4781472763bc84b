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
};

struct Pc;
void VgaWrite(Pc& pc, uint16_t port, uint8_t value);
uint8_t VgaRead(Pc& pc, uint16_t port);
uint8_t VgaStatusAt(uint64_t clock);
uint64_t VgaNextStatusChange(uint64_t clock);
uint64_t VgaNextRetraceStart(uint64_t clock);
uint64_t VgaNextRetraceChange(uint64_t clock);   // next start or end of the retrace pulse (bit 3)
void VgaSetMode(Pc& pc, uint8_t mode);   // what INT 10h 00h does to the card
void VgaDefaultPalette(std::array<uint8_t, 768>& dac);
bool IsTextMode(uint8_t mode);
bool IsPlanarMode(uint8_t mode);

// A planar mode's screen. Pixel (x, y) is planar[y * kPlanarStride + x]; only
// the bits of `planes` exist (0Fh 16 colours, 01h 2 colours, 05h monochrome:
// planes 0 and 2, video and intensity).
constexpr int kPlanarStride = 640;
struct PlanarMode {
  uint8_t mode;
  uint16_t width, height;
  uint8_t planes;
};
const PlanarMode* FindPlanarMode(uint8_t mode);   // null for the other modes
