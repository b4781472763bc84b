// PCX decoder: 256-colour pictures (one plane of 8 bits) from a file or from a
// block in memory, into a 320x200 destination (the screen or the back buffer),
// the palette to the DAC or to a caller's table. Other kinds are recognised
// and refused with their own result code; nothing is printed.
#pragma once

#include <cstdint>

#include "formats/reader.h"

struct Saver;

// Result codes; callers keep the low byte and compare it with 0.
constexpr uint16_t kPcxOk = 0;
constexpr uint16_t kPcxOpenFailed = 257;     // opening the file failed
constexpr uint16_t kPcxCloseFailed = 258;    // closing the file after decoding failed
constexpr uint16_t kPcxReadFailed = 259;     // a read or seek on the file failed
constexpr uint16_t kPcxUnknownHeader = 260;  // manufacturer, encoding, or planes and bits
constexpr uint16_t kPcxNot256Colour = 261;   // a known kind that needs another BIOS mode

constexpr uint16_t kPcxHeaderSize = 128;
constexpr uint16_t kPcxBufferSize = 4096;
constexpr uint16_t kPcxTrailerSize = 769;    // the marker 12 and 768 palette bytes
constexpr uint8_t kPcxPaletteMarker = 12;

// The state of one decode. The wrappers take it from the heap and give it back
// before they return.
struct PcxDecoder {
  bool source_is_memory;
  uint16_t file;              // DOS handle, when the source is a file
  ByteReader block;           // the current memory block and its read position
  uint8_t header[kPcxHeaderSize];
  uint8_t palette[768];       // from the trailer, then divided by 4
  uint8_t buffer[kPcxBufferSize];
  uint16_t buffer_position;   // kPcxBufferSize: empty, refilled before the next byte
  uint8_t current;            // the byte last taken; after a run marker, the run's value
  uint16_t row_position;      // between rows: the bytes of the last run that spill over
  uint8_t* row;               // start of the row being decoded, or nil for a dropped row
  uint8_t* destination;       // 320x200, or nil
  uint8_t* caller_palette;    // 768 bytes, or nil
  uint8_t bios_mode;          // the mode that can show the picture: 4, 6, 10h/12h or 13h
  uint16_t rows_after_first;  // 199 for mode 13h
  uint16_t* result;
  // Guards against a source that ran out while its stale buffer holds
  // count-0 runs: decoding stops instead of spinning.
  bool source_exhausted;
  bool moved_in_pass;         // a byte was stored since the last refill
  uint8_t idle_passes;        // whole passes over the stale buffer that moved nothing
  uint32_t idle_takes;        // count-0 runs since the source ran out
  bool stopped;
  bool read_failed_in_row;
};

// The one decode operation. name is a length-prefixed DOS path (ignored when
// from_memory; the block must then already be current in `d.block`).
// destination and palette may be nil.
void LoadPcx(Saver& s, PcxDecoder& d, const uint8_t* name, uint8_t* destination, uint8_t* palette,
             bool from_memory, uint16_t& result);

// A complete PCX image in memory onto the screen; the palette goes to the DAC.
uint16_t LoadPcxMemory(Saver& s, const uint8_t* data, uint16_t size);
// The same into the back buffer; the palette goes to the caller's 768-byte table.
uint16_t LoadPcxMemoryBack(Saver& s, const uint8_t* data, uint16_t size, uint8_t* palette);
// A named file (length-prefixed DOS path, at most 255 characters) into the back
// buffer; the palette goes to the caller's 768-byte table.
uint16_t LoadPcxFileBack(Saver& s, const uint8_t* name, uint8_t* palette);
