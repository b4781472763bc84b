// PCX decoder: run-length rows through a 4096-byte read buffer, runs carried
// across row ends, the 256-colour trailer of version 5.
#include "formats/pcx/pcx.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/saver.h"

namespace {

constexpr uint16_t kRowBytes = 320;
constexpr uint16_t kRows = 200;
constexpr uint8_t kRunFlags = 0xC0;
// Once the source has run out, the rest of the rows come from the stale buffer,
// read round and round. Count-0 runs in it advance nothing, so after this many
// of them decoding stops: a buffer of nothing else would spin for ever, one with
// a few bytes among them would take billions of steps. Real data holds none.
constexpr uint32_t kIdleLimit = 65536;

struct HeaderFields {
  uint8_t manufacturer, version, encoding, bits;
  int16_t ymin, ymax;
  uint8_t planes;
  uint16_t bytes_per_line;
};

HeaderFields ReadHeader(const uint8_t* header) {
  ByteReader r(header, kPcxHeaderSize);
  HeaderFields h{};
  h.manufacturer = r.u8();
  h.version = r.u8();
  h.encoding = r.u8();
  h.bits = r.u8();
  r.seek(6);
  h.ymin = r.le16s();
  r.seek(10);
  h.ymax = r.le16s();
  r.seek(65);
  h.planes = r.u8();
  h.bytes_per_line = r.le16();
  return h;
}

void CloseFile(Saver& s, PcxDecoder& d) {
  if (!d.source_is_memory) DosClose(*s.pc, d.file);
}

void Refill(Saver& s, PcxDecoder& d) {
  d.buffer_position = 0;
  uint32_t got = 0;
  if (d.source_is_memory) {
    got = d.block.copy(d.buffer, kPcxBufferSize);
  } else {
    uint16_t done = 0;
    if (DosRead(*s.pc, d.file, d.buffer, kPcxBufferSize, &done) != 0) {
      d.read_failed_in_row = true;
      done = 0;
    }
    got = done;
  }
  // A short read is the end of the data; the rest of the buffer keeps its old bytes.
  if (got < kPcxBufferSize) d.source_exhausted = true;
}

uint8_t TakeByte(Saver& s, PcxDecoder& d) {
  if (d.buffer_position >= kPcxBufferSize) Refill(s, d);
  return d.buffer[d.buffer_position++];
}

// Stores count bytes of the current byte from row position `at`; only the
// first 320 bytes of a row reach the destination.
void FillRow(PcxDecoder& d, uint32_t at, uint32_t count) {
  if (d.row == nullptr || at >= kRowBytes) return;
  const uint32_t n = std::min<uint32_t>(count, kRowBytes - at);
  std::memset(d.row + at, d.current, n);
}

void DecodeRow(Saver& s, PcxDecoder& d, uint32_t total) {
  d.read_failed_in_row = false;
  uint32_t position = d.row_position;
  if (position != 0) FillRow(d, 0, position);
  while (position < total) {
    const uint8_t b = TakeByte(s, d);
    if (b >= kRunFlags) {
      const uint32_t count = b & 0x3F;
      d.current = TakeByte(s, d);
      FillRow(d, position, count);
      position += count;
      if (count == 0 && d.source_exhausted && ++d.idle_takes >= kIdleLimit) break;
    } else {
      d.current = b;
      FillRow(d, position, 1);
      ++position;
    }
  }
  if (d.source_is_memory || !d.read_failed_in_row) {
    // What the last run wrote past the row's end goes into the next row (at most 62 bytes).
    position = position >= total ? position - total : 0;
  } else {
    *d.result = kPcxReadFailed;
  }
  d.row_position = static_cast<uint16_t>(std::min<uint32_t>(position, 0xFFFF));
}

// Version 5: the marker 12 at size - 769, then 768 bytes of 8-bit palette.
// Returns whether the palette was read.
bool ReadTrailer(Saver& s, PcxDecoder& d) {
  if (d.source_is_memory) {
    const uint32_t size = d.block.size();
    if (size < kPcxTrailerSize) return false;
    if (d.block.at(size - kPcxTrailerSize) != kPcxPaletteMarker) return false;
    d.block.seek(size - 768);
    d.block.copy(d.palette, 768);
    d.block.seek(kPcxHeaderSize);
    return true;
  }
  Pc& pc = *s.pc;
  bool taken = false;
  uint32_t size = 0;
  uint16_t done = 0;
  uint8_t marker = 0;
  if (DosSeek(pc, d.file, 2, 0, &size) != 0 || size < kPcxTrailerSize ||
      DosSeek(pc, d.file, 0, static_cast<int32_t>(size - kPcxTrailerSize), &size) != 0 ||
      DosRead(pc, d.file, &marker, 1, &done) != 0 || done != 1) {
    *d.result = kPcxReadFailed;
  } else if (marker == kPcxPaletteMarker) {
    if (DosRead(pc, d.file, d.palette, 768, &done) != 0 || done != 768) *d.result = kPcxReadFailed;
    else taken = true;
  }
  if (DosSeek(pc, d.file, 0, kPcxHeaderSize, &size) != 0) *d.result = kPcxReadFailed;
  return taken;
}

void DeliverPalette(Saver& s, PcxDecoder& d) {
  for (uint8_t& v : d.palette) v = static_cast<uint8_t>(v >> 2);
  if (d.destination == s.gfx.screen || d.caller_palette == nullptr) {
    Regs r;
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 256;
    r.ptr = d.palette;
    Intr(*s.pc, 0x10, r);
  } else {
    std::memcpy(d.caller_palette, d.palette, 768);
  }
}

// Copies a length-prefixed name into a NUL-terminated one for DOS.
void DosName(const uint8_t* name, char out[256]) {
  const uint8_t n = name != nullptr ? name[0] : 0;
  for (uint8_t i = 0; i < n; ++i) out[i] = static_cast<char>(name[i + 1]);
  out[n] = '\0';
}

PcxDecoder& NewDecoder(Saver& s) {
  return *::new (GetMem(*s.pc, sizeof(PcxDecoder))) PcxDecoder{};
}

void FreeDecoder(Saver& s, PcxDecoder& d) { FreeMem(*s.pc, &d, sizeof(PcxDecoder)); }

}  // namespace

void LoadPcx(Saver& s, PcxDecoder& d, const uint8_t* name, uint8_t* destination, uint8_t* palette,
             bool from_memory, uint16_t& result) {
  Pc& pc = *s.pc;
  result = kPcxOk;
  d.result = &result;
  d.source_is_memory = from_memory;
  d.destination = destination;
  d.caller_palette = palette;
  d.source_exhausted = false;
  d.idle_takes = 0;

  if (!from_memory) {
    char path[256];
    DosName(name, path);
    if (DosOpen(pc, path, 0, &d.file) != 0) {
      result = kPcxOpenFailed;
      return;
    }
    uint16_t done = 0;
    if (DosRead(pc, d.file, d.header, kPcxHeaderSize, &done) != 0 || done != kPcxHeaderSize) {
      result = kPcxReadFailed;
      CloseFile(s, d);
      return;
    }
  } else {
    // A block too short for the header is no picture this decoder knows.
    d.block.seek(0);
    std::memset(d.header, 0, sizeof d.header);
    if (d.block.copy(d.header, kPcxHeaderSize) != kPcxHeaderSize) {
      result = kPcxUnknownHeader;
      return;
    }
  }

  const HeaderFields h = ReadHeader(d.header);
  bool known = h.manufacturer == 10 && h.encoding == 1;
  if (known) {
    if (h.planes == 4 && h.bits == 1) d.bios_mode = 0x12;
    else if (h.planes == 1 && h.bits == 1) d.bios_mode = 0x06;
    else if (h.planes == 1 && h.bits == 2) d.bios_mode = 0x04;
    else if (h.planes == 1 && h.bits == 8) d.bios_mode = 0x13;
    else known = false;
  }
  if (!known) {
    result = kPcxUnknownHeader;
    CloseFile(s, d);
    return;
  }
  if (d.bios_mode != 0x13) {
    CloseFile(s, d);
    result = kPcxNot256Colour;
    return;
  }
  d.rows_after_first = kRows - 1;

  // Without a readable trailer the DAC and the caller's table keep what they held.
  if (h.version == 5 && ReadTrailer(s, d)) DeliverPalette(s, d);

  d.row_position = 0;
  d.buffer_position = kPcxBufferSize;
  const int32_t first = h.ymin;
  const int32_t last = std::min<int32_t>(first + d.rows_after_first, h.ymax);
  if (destination != nullptr) {
    const uint32_t total = static_cast<uint32_t>(h.planes) * h.bytes_per_line;
    uint32_t stored = 0;
    for (int32_t y = first; y <= last; ++y) {
      const bool inside = y >= 0 && y < kRows;
      d.row = inside ? destination + static_cast<uint32_t>(y) * kRowBytes : nullptr;
      DecodeRow(s, d, total);
      if (inside) stored += kRowBytes;
      if (d.idle_takes >= kIdleLimit) break;
    }
    ChargeWork(pc, destination == s.gfx.screen ? Work::VideoBytes : Work::MemoryBytes, stored);
  }

  if (!from_memory && DosClose(pc, d.file) != 0) result = kPcxCloseFailed;
}

uint16_t LoadPcxMemory(Saver& s, const uint8_t* data, uint16_t size) {
  PcxDecoder& d = NewDecoder(s);
  d.block = ByteReader(data, size);
  uint16_t result = 0;
  LoadPcx(s, d, nullptr, s.gfx.screen, d.palette, true, result);
  FreeDecoder(s, d);
  return result;
}

uint16_t LoadPcxMemoryBack(Saver& s, const uint8_t* data, uint16_t size, uint8_t* palette) {
  PcxDecoder& d = NewDecoder(s);
  d.block = ByteReader(data, size);
  uint16_t result = 0;
  LoadPcx(s, d, nullptr, s.gfx.back, palette, true, result);
  FreeDecoder(s, d);
  return result;
}

uint16_t LoadPcxFileBack(Saver& s, const uint8_t* name, uint8_t* palette) {
  PcxDecoder& d = NewDecoder(s);
  uint16_t result = 0;
  LoadPcx(s, d, name, s.gfx.back, palette, false, result);
  FreeDecoder(s, d);
  return result;
}
