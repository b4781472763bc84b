// PCX decoder: run-length rows through a 4096-byte read buffer, runs carried
// across row ends, the 256-colour trailer of version 5.
#include "formats/pcx/pcx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "frame/saver.h"

namespace {

constexpr uint16_t kRowBytes = 320;
constexpr uint16_t kRows = 200;
constexpr uint8_t kRunFlags = 0xC0;
// Once the source has run out, the rest of the rows come from the stale buffer,
// read round and round. Count-0 runs in it advance nothing: when two whole
// passes over it in a row have moved nothing, none ever will (a pass starts on
// one of two alignments), and decoding stops. A pass that moves something goes
// on, however little it moves; only rows of up to 65535 bytes with a byte or
// two per pass could take billions of steps, so past this many count-0 runs
// decoding stops as well. Real data holds none.
constexpr uint8_t kIdlePasses = 2;
constexpr uint32_t kIdleLimit = uint32_t{1} << 23;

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
  if (d.source_exhausted) {
    d.idle_passes = d.moved_in_pass ? 0 : static_cast<uint8_t>(d.idle_passes + 1);
    d.moved_in_pass = false;
  }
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

// Count-0 runs once the source has run out: true when decoding must stop.
bool Idle(PcxDecoder& d) {
  if (!d.source_exhausted) return false;
  d.stopped = d.idle_passes >= kIdlePasses || ++d.idle_takes >= kIdleLimit;
  return d.stopped;
}

// A row is decoded into a scratch row with room for a whole run past its end,
// so that every pair of bytes can be stored the same way (a run of one for a
// literal) without a branch on the data, then its first 320 bytes are copied.
constexpr uint32_t kLongestRun = 64;   // 63, rounded up for whole stores
constexpr uint32_t kShortRun = 16;     // one store; longer runs take a second
constexpr uint32_t kWideStep = 9;      // eight bytes looked at, and a run's value after them
constexpr uint32_t kBlock = 64;        // bytes whose markers are found together

// The number of the lowest bit set (markers is not 0). A 16-bit build takes the
// word in halves rather than call the compiler's 64-bit helper.
inline uint32_t LowestBit(uint64_t markers) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return static_cast<uint32_t>(__builtin_ctzll(markers));
#else
  const auto low = static_cast<uint32_t>(markers);
  return low != 0 ? static_cast<uint32_t>(__builtin_ctz(low))
                  : 32 + static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(markers >> 32)));
#endif
}

// Bit i set for every byte i of the 64 at p that is C0h or above.
inline uint64_t HighBytes(const uint8_t* p) {
  uint64_t mask = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    uint64_t w;
    std::memcpy(&w, p + 8 * k, 8);
    const uint64_t top = (w & (w << 1) & 0x8080808080808080ull) >> 7;   // bit 8i for byte i
    mask |= ((top * 0x0102040810204080ull) >> 56) << (8 * k);           // gathered into bits 0..7
  }
  return mask;
}

// Which of the 64 bytes from a token's start are run markers: in every stretch
// of bytes C0h and above the first is a marker, the next its value, and so on
// by turns. A carry through each stretch that starts on an even byte tells the
// stretches apart by the parity of their start.
inline uint64_t RunMarkers(uint64_t high) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t starts = high & ~(high << 1);
  const uint64_t from_even = high & ~(high + (starts & kEven));
  return (from_even & kEven) | (high & ~from_even & ~kEven);
}

// 64 bytes of the buffer (and the value after a marker in the last one; the
// pieces of 16 read at most 15 bytes further) in one go: with the markers known from the block, the literals between them are
// copied in pieces of 16 and every run stored as in the loops below. Stops at
// the row's end. Returns false when it took nothing (the row ends at once).
bool DecodeBlock(PcxDecoder& d, uint8_t* scratch, uint32_t& position, uint32_t fast_end, bool& idle) {
  const uint8_t* const block = d.buffer + d.buffer_position;
  uint64_t markers = RunMarkers(HighBytes(block));
  uint8_t current = d.current;
  uint32_t next = 0;   // the next byte of the block to take
  bool row_done = false;
  for (;;) {
    const uint32_t marker = markers == 0 ? kBlock : LowestBit(markers);
    // The literals before the marker (or the block's end), no further than the row's end.
    uint32_t literals = marker > next ? marker - next : 0;
    if (literals >= fast_end - position) {
      literals = fast_end - position;
      row_done = true;
    }
    for (uint32_t j = 0; j < literals; j += 16) std::memcpy(scratch + position + j, block + next + j, 16);
    if (literals != 0) current = block[next + literals - 1];
    position += literals;
    next += literals;
    if (row_done || markers == 0) break;
    markers &= markers - 1;
    const uint32_t count = block[marker] & 0x3F;
    current = block[marker + 1];
    next = marker + 2;
    std::memset(scratch + position, current, kShortRun);
    if (count > kShortRun) std::memset(scratch + position + kShortRun, current, kLongestRun - kShortRun);
    position += count;
    if (count == 0 && Idle(d)) {
      idle = true;
      break;
    }
    if (position >= fast_end) break;
  }
  d.buffer_position = static_cast<uint16_t>(d.buffer_position + next);
  d.current = current;
  return next != 0;
}

void DecodeRow(Saver& s, PcxDecoder& d, uint32_t total) {
  d.read_failed_in_row = false;
  uint8_t scratch[kRowBytes + kLongestRun];
  // Of the row (and of a run past its end) only the first 320 bytes are
  // stored; none of a dropped row.
  const uint32_t stored = d.row == nullptr ? 0 : kRowBytes;
  const uint32_t fast_end = std::min(total, stored);
  uint32_t position = d.row_position;
  if (position != 0) std::memset(scratch, d.current, std::min(position, stored));
  bool idle = false;
  // Whether this pass over the buffer moves anything: marked before the next
  // step, which may refill (and so start the next pass).
  uint32_t before = position;
  while (position < total && !idle) {
    if (position != before) d.moved_in_pass = true;
    before = position;
    uint32_t at = d.buffer_position;
    if (position < fast_end && at + kBlock + 16 <= kPcxBufferSize) {
      if (DecodeBlock(d, scratch, position, fast_end, idle)) continue;
    }
    if (position < fast_end && at + kWideStep <= kPcxBufferSize) {
      // Eight bytes at a time: the literals ahead of the next run marker go in
      // one store, then the run. The stores reach past what counts; later ones
      // and the final copy of `position` bytes leave only what does.
      const uint8_t* const buffer = d.buffer;
      uint8_t current = d.current;
      do {
        uint64_t w;
        std::memcpy(&w, buffer + at, 8);
        const uint64_t markers = w & (w << 1) & 0x8080808080808080ull;   // bytes of C0h and above
        uint32_t literals = markers == 0 ? 8 : LowestBit(markers) >> 3;   // bytes before the first
        if (literals > fast_end - position) literals = fast_end - position;
        std::memcpy(scratch + position, &w, 8);
        position += literals;
        at += literals;
        // Then the run, if one follows within the row; taken without a branch
        // (a run of 0 that moves nothing when there is none).
        const uint32_t run = (literals < 8) & (position < fast_end);
        const uint8_t marker = buffer[at], value = buffer[at + 1];
        const uint32_t count = (marker & 0x3Fu) & (0u - run);
        current = run != 0 ? value : buffer[at - 1];
        at += 2 * run;
        std::memset(scratch + position, value, kShortRun);
        if (count > kShortRun) std::memset(scratch + position + kShortRun, value, kLongestRun - kShortRun);
        position += count;
        if (run != 0 && count == 0 && Idle(d)) {
          idle = true;
          break;
        }
      } while (position < fast_end && at + kWideStep <= kPcxBufferSize);
      d.buffer_position = static_cast<uint16_t>(at);
      d.current = current;
      continue;
    }
    if (position < fast_end && at + 2 <= kPcxBufferSize) {
      // Straight from the buffer while it holds a whole pair of bytes.
      const uint8_t* const buffer = d.buffer;
      uint8_t current = d.current;
      do {
        // Masks rather than branches: literals and runs alternate at random in
        // a photograph, and a mispredicted branch costs more than the stores.
        const uint32_t b = buffer[at];
        const uint32_t run = (b + (0x100 - kRunFlags)) >> 8;   // 1 for a run marker
        const uint32_t mask = 0u - run;
        const uint32_t count = ((b & 0x3F) & mask) | (1u & ~mask);
        current = static_cast<uint8_t>((buffer[at + 1] & mask) | (b & ~mask));
        std::memset(scratch + position, current, kShortRun);
        if (count > kShortRun) std::memset(scratch + position + kShortRun, current, kLongestRun - kShortRun);
        position += count;
        at += 1 + run;
        if (count == 0 && Idle(d)) {
          idle = true;
          break;
        }
      } while (position < fast_end && at + 2 <= kPcxBufferSize);
      d.buffer_position = static_cast<uint16_t>(at);
      d.current = current;
      continue;
    }
    // At the buffer's end (through the refill), and past the stored part of a wide row.
    const uint8_t b = TakeByte(s, d);
    uint32_t count = 1;
    if (b >= kRunFlags) {
      count = b & 0x3F;
      d.current = TakeByte(s, d);
    } else {
      d.current = b;
    }
    if (position < stored) std::memset(scratch + position, d.current, std::min(count, stored - position));
    position += count;
    if (count == 0 && Idle(d)) idle = true;
  }
  if (position != before) d.moved_in_pass = true;
  if (stored != 0 && position >= stored) std::memcpy(d.row, scratch, kRowBytes);   // the usual whole row
  else if (stored != 0) std::memcpy(d.row, scratch, position);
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
  d.moved_in_pass = false;
  d.idle_passes = 0;
  d.idle_takes = 0;
  d.stopped = false;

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
      if (d.stopped) break;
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
