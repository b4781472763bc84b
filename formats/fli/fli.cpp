#include "formats/fli/fli.h"

#include <cstring>

// Two-pixel byte-delta packets in batches, where the machine compares 16
// bytes at once (SSE2, a baseline of x86-64); elsewhere one at a time. The
// compiler's vector types need no header, which the DOS build could not have.
#if defined(__SSE2__) && defined(__SIZEOF_INT128__) && defined(__GNUC__)
#define FLI_PAIR_BATCHES 1
#endif

#include "formats/reader.h"

namespace {

constexpr uint32_t kScreenSize = kScreenBytes;
constexpr uint32_t kRowBytes = kScreenWidth;
constexpr uint32_t kMinHeap = 65536;
// Beyond the last row every write is cut anyway; keeps row x 320 in 32 bits.
constexpr uint32_t kRowLimit = 1024;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

// --- the decoders: every write is cut at the end of the screen, every read at
// the end of the chunk's data (the reader gives zeros and a flag there).

// Exactly n bytes of the 8-byte pattern (byte i of it at d + i, repeating
// every 8 bytes, as a run of bytes or of words has it), or of s. Whole 8-byte
// stores with the last one ending at d + n, so short packets cost a few
// stores and no call.
inline void Store8(uint8_t* d, uint64_t v) { std::memcpy(d, &v, 8); }
inline uint64_t Load8(const uint8_t* s) {
  uint64_t v;
  std::memcpy(&v, s, 8);
  return v;
}

// The pattern as it stands from byte k of the run on.
inline uint64_t PatternAt(uint64_t pattern, uint32_t k) {
  const uint32_t bits = 8 * (k & 7);
  return bits == 0 ? pattern : (pattern >> bits) | (pattern << (64 - bits));
}

inline void FillExact(uint8_t* d, uint32_t n, uint64_t pattern) {
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 <= n; i += 8) Store8(d + i, pattern);
    Store8(d + n - 8, PatternAt(pattern, n - 8));
  } else if (n >= 4) {
    const auto first = static_cast<uint32_t>(pattern), last = static_cast<uint32_t>(PatternAt(pattern, n - 4));
    std::memcpy(d, &first, 4);
    std::memcpy(d + n - 4, &last, 4);
  } else if (n >= 2) {
    const auto first = static_cast<uint16_t>(pattern), last = static_cast<uint16_t>(PatternAt(pattern, n - 2));
    std::memcpy(d, &first, 2);
    std::memcpy(d + n - 2, &last, 2);
  } else if (n == 1) {
    d[0] = static_cast<uint8_t>(pattern);
  }
}

// FillExact for a pattern of one byte: no pattern to turn.
inline void FillBytes(uint8_t* d, uint32_t n, uint8_t value) {
  const uint64_t pattern = value * 0x0101010101010101ull;
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 <= n; i += 8) Store8(d + i, pattern);
    Store8(d + n - 8, pattern);
  } else if (n >= 4) {
    const auto v = static_cast<uint32_t>(pattern);
    std::memcpy(d, &v, 4);
    std::memcpy(d + n - 4, &v, 4);
  } else if (n >= 2) {
    const auto v = static_cast<uint16_t>(pattern);
    std::memcpy(d, &v, 2);
    std::memcpy(d + n - 2, &v, 2);
  } else if (n == 1) {
    d[0] = value;
  }
}

inline void CopyExact(uint8_t* d, const uint8_t* s, uint32_t n) {
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 <= n; i += 8) Store8(d + i, Load8(s + i));
    Store8(d + n - 8, Load8(s + n - 8));
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, s, 2);
    std::memcpy(&b, s + n - 2, 2);
    std::memcpy(d, &a, 2);
    std::memcpy(d + n - 2, &b, 2);
  } else if (n == 1) {
    d[0] = s[0];
  }
}

// A packet's fast path needs no check on the way: the chunk holds kSlack more
// bytes and the screen has kSlack more bytes of room.
constexpr uint32_t kSlack = 288;   // the longest packet (128 words) and one store more

inline bool Roomy(const ByteReader& r, uint32_t at) { return r.remaining() >= kSlack && at <= kScreenSize - kSlack; }
inline const uint8_t* Here(const ByteReader& r) { return r.data() + r.tell(); }

// `count` copies of `value` at `at`; returns the bytes written. `long_calls`:
// long ones (a line running on past its row) as one call, which a checking
// build checks once rather than store by store.
template <bool long_calls = false>
uint32_t Fill(uint8_t* screen, uint32_t at, uint32_t count, uint8_t value) {
  if (at >= kScreenSize) return 0;
  if (count > kScreenSize - at) count = kScreenSize - at;
  if (long_calls && count >= 32) std::memset(screen + at, value, count);
  else FillExact(screen + at, count, value * 0x0101010101010101ull);
  return count;
}

// `count` bytes from the reader at `at`; the source is consumed even where the
// screen ends. Returns the bytes written.
template <bool long_calls = false>
uint32_t Copy(uint8_t* screen, uint32_t at, uint32_t count, ByteReader& r) {
  const uint32_t n = count < r.remaining() ? count : r.remaining();
  const uint8_t* const source = r.data() + r.tell();
  r.skip(count);   // sets ran_out when the data end first
  if (at >= kScreenSize) return 0;
  const uint32_t written = n < kScreenSize - at ? n : kScreenSize - at;
  if (long_calls && written >= 32) std::memcpy(screen + at, source, written);
  else CopyExact(screen + at, source, written);
  return written;
}

// A 16-bit pattern `count` times from `at`, low byte first.
uint32_t FillWords(uint8_t* screen, uint32_t at, uint32_t count, uint16_t word) {
  if (at >= kScreenSize) return 0;
  const uint32_t room = kScreenSize - at;
  const uint32_t written = 2 * count < room ? 2 * count : room;
  FillExact(screen + at, written, word * 0x0001000100010001ull);
  return written;
}

// COLOR_64 and COLOR_256: packets of (skip, count, count x RGB) into the DAC.
void DecodePalette(Pc& pc, ByteReader r, bool eight_bit) {
  const uint16_t packets = r.le16();
  uint8_t index = 0;
  for (uint16_t k = 0; k < packets && !r.ran_out(); ++k) {
    index = static_cast<uint8_t>(index + r.u8());
    const uint8_t count_byte = r.u8();
    if (r.ran_out()) return;
    const uint32_t count = count_byte == 0 ? 256 : count_byte;
    OutPort(pc, 0x3C8, index);
    // As far as the data go; a packet cut short ends the chunk after its last byte.
    const uint32_t n = count * 3 < r.remaining() ? count * 3 : r.remaining();
    const uint8_t* const v = Here(r);
    if (eight_bit) {
      uint8_t six[192];
      for (uint32_t done = 0; done < n; done += sizeof six) {
        const uint32_t piece = n - done < sizeof six ? n - done : sizeof six;
        for (uint32_t i = 0; i < piece; ++i) six[i] = static_cast<uint8_t>(v[done + i] >> 2);
        OutPortBytes(pc, 0x3C9, six, piece);
      }
    } else {
      OutPortBytes(pc, 0x3C9, v, n);
    }
    r.skip(count * 3);
    if (r.ran_out()) return;
    index = static_cast<uint8_t>(index + count);
  }
}

// BYTE_RUN: 200 lines, each from the start of its row; the packet count is obeyed.
//
// A line's packets write one after another, so a line is first decoded into a
// scratch line in stores of 16 that reach past each packet (the next packet
// covers what the last one wrote too far), then copied to the screen as far
// as it reached. A line that runs far past its row goes on the exact way.
constexpr uint32_t kScratchLine = kRowBytes + 128 + 16;

uint32_t DecodeByteRun(ByteReader r, uint8_t* screen) {
  uint32_t written = 0;
  uint8_t scratch[kScratchLine + 16];
  for (uint32_t line = 0; line < static_cast<uint32_t>(kScreenHeight); ++line) {
    const uint32_t start = line * kRowBytes;
    uint32_t at = start;
    const uint8_t packets = r.u8();
    uint32_t k = 0;
    // rel: how far the line reached in the scratch line
    uint32_t rel = 0;
    if (r.remaining() >= kSlack) {
      const uint8_t* p = Here(r);
      const uint8_t* const last = r.data() + r.size() - kSlack;
      for (; k < packets && p <= last && rel <= kRowBytes; ++k) {
        const uint8_t size = p[0];
        if (size != 0 && (size < 0x80 || size == 0xFF)) {
          // A run, or a single literal (FFh): either way n copies of the next
          // byte, two bytes of data. Most packets are one of these, so the
          // branch is seldom wrong and the next packet is read at once.
          const uint32_t n = size - (size >> 7) * 0xFEu;   // FFh: 1, without a branch
          const uint64_t pattern = p[1] * 0x0101010101010101ull;
          Store8(scratch + rel, pattern);
          Store8(scratch + rel + 8, pattern);
          for (uint32_t j = 16; j < n; j += 16) {
            Store8(scratch + rel + j, pattern);
            Store8(scratch + rel + j + 8, pattern);
          }
          p += 2;
          rel += n;
        } else {
          const uint32_t n = size == 0 ? 0 : 0x100u - size;   // literals
          for (uint32_t j = 0; j < n; j += 16) {
            Store8(scratch + rel + j, Load8(p + 1 + j));
            Store8(scratch + rel + j + 8, Load8(p + 9 + j));
          }
          p += 1 + n;
          rel += n;
        }
      }
      r.seek(static_cast<uint32_t>(p - r.data()));
    }
    if (rel != 0) {
      const uint32_t n = rel < kScreenSize - start ? rel : kScreenSize - start;
      std::memcpy(screen + start, scratch, n);
      written += n;
      at += rel;
    }
    for (; k < packets; ++k) {
      const auto size = static_cast<int8_t>(r.u8());
      if (r.ran_out()) return written;
      if (size > 0) {
        const uint8_t value = r.u8();
        if (r.ran_out()) return written;
        written += Fill<true>(screen, at, static_cast<uint32_t>(size), value);
        at += static_cast<uint32_t>(size);
      } else if (size < 0) {
        const auto n = static_cast<uint32_t>(-size);
        written += Copy<true>(screen, at, n, r);
        at += n;
      }
    }
    if (r.ran_out()) return written;
  }
  return written;
}

// The longest packet: skip, size and 127 literals; the farthest it reaches: a
// skip of 255 and 128 bytes written.
constexpr uint32_t kDeltaFliPacket = 2 + 127, kDeltaFliReach = 255 + 128;
// Lines of this many packets or more go through a copy of the line as it was,
// of this many bytes: the row and the last put-back store.
constexpr uint32_t kPutBackPackets = 8, kOldSpan = 352;
constexpr uint32_t kOldCopy = kOldSpan;

#if defined(FLI_PAIR_BATCHES)
// Packets of two pixels, a fill (size FEh, 3 bytes) or a copy (02h, 4 bytes),
// in windows of 16. One compare a 16 bytes marks where a copy's size byte
// would be, and a table turns the marks of 13 bytes into where the next four
// packets start: no packet's start waits for the load of the last one's size
// byte. The next window's marks are made while this one is decoded. Each
// group of 4 is checked before it is written; a group of other packets is
// left to the one-at-a-time loop, with nothing to put back.
constexpr uint32_t kPairBatch = 8;
// How far past x a batch may write: 8 packets of skip 15 and two pixels.
constexpr uint32_t kPairReach = kPairBatch * (15 + 2);

inline bool IsPairSize(uint8_t size) { return size == 0x02 || size == 0xFE; }

// Whether the first three packets from p are such packets with skips below
// 16: a line of other packets seldom starts so, and costs no batch then.
inline bool StartsPairs(const uint8_t* p) {
  for (int i = 0; i < 3; ++i) {
    if (!IsPairSize(p[1]) || p[0] >= 16) return false;
    p += p[1] == 0x02 ? 4 : 3;
  }
  return true;
}

typedef char Bytes16 __attribute__((vector_size(16)));

inline Bytes16 Load16(const uint8_t* s) {
  Bytes16 v;
  std::memcpy(&v, s, 16);
  return v;
}

// Bit i: the top bit of byte i.
inline uint64_t TopBits(Bytes16 v) { return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(v)); }

// Bit j of `copy`: q[j + 1] is 02h. 16 bytes a step.
template <uint32_t kBytes>
inline void MarkCopies(const uint8_t* q, uint64_t* copy) {
  const Bytes16 two = Bytes16{} + 2;
#pragma GCC unroll 8
  for (uint32_t i = 0; i < kBytes; i += 16) {
    copy[i / 64] |= TopBits(reinterpret_cast<Bytes16>(Load16(q + i + 1) == two)) << (i % 64);
  }
}

// Four packets at once: from the copy marks of the 13 bytes from the first
// one's start, how many of the first one, two and three are copies (bit 0,
// bits 1-2, bits 3-4), so each of the four starts at a known distance from
// the first, and how far past 12 bytes the fifth starts (bits 5-7).
struct FourTable {
  uint8_t entry[8192];
  constexpr FourTable() : entry{} {
    for (uint32_t marks = 0; marks < 8192; ++marks) {
      uint32_t at = 0, copies = 0, e = 0;
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t c = marks >> at & 1;
        copies += c;
        at += 3 + c;
        if (i == 0) e |= copies;
        if (i == 1) e |= copies << 1;
        if (i == 2) e |= copies << 3;
      }
      entry[marks] = static_cast<uint8_t>(e | (at - 12) << 5);
    }
  }
};
constexpr FourTable kFour;

// Decodes batches of kPairBatch packets from p onto d + x (up to `batches`,
// while x is at most `x_limit` and p at most `p_limit`, which leaves 129
// bytes to read) as long as a group of 4 is all such packets; moves p and x on and
// returns the packets decoded (a multiple of 4). The screen reaches x_limit +
// kPairReach.
__attribute__((noinline)) uint32_t PairBatches(uint8_t* d, const uint8_t*& p_io, uint32_t& x_io, uint32_t batches,
                                               uint32_t x_limit, const uint8_t* p_limit) {
  const uint8_t* p = p_io;
  uint32_t x = x_io;
  uint32_t done = 0;
  const uint32_t limit = batches * kPairBatch;
  uint64_t copy[1] = {0};
  MarkCopies<64>(p, copy);
  while (done < limit && x <= x_limit && p <= p_limit) {
    // The next window starts 48 to 64 bytes on: its marks from 48 on.
    uint64_t next_copy[2] = {0, 0};
    MarkCopies<80>(p + 48, next_copy);
    uint64_t m = copy[0];
    const uint8_t* q = p;
    for (uint32_t half = 0; half < 2; ++half) {
#pragma GCC unroll 2
      for (uint32_t group = 0; group < 2; ++group) {
        const uint32_t e = kFour.entry[m & 0x1FFF];
        m >>= 12 + (e >> 5);
        // where the four start, each from the first
        const uint8_t* const at[5] = {q, q + 3 + (e & 1), q + 6 + (e >> 1 & 3), q + 9 + (e >> 3 & 3), q + 12 + (e >> 5)};
        // skip below 16, size 02h or FEh, checked before anything is
        // written, so a group of other packets is left to the caller as is
        uint32_t bad = 0;
#pragma GCC unroll 4
        for (uint32_t i = 0; i < 4; ++i) bad |= (static_cast<uint32_t>(at[i][0] | at[i][1] << 8) + 0x200) & 0xFBF0;
        if (bad != 0) {
          p_io = q;
          x_io = x;
          return done;
        }
        uint8_t* w = d + x;
#pragma GCC unroll 4
        for (uint32_t i = 0; i < 4; ++i) {
          w += at[i][0];
          // a fill's second pixel is its value again: the byte before the next packet
          w[0] = at[i][2];
          w[1] = at[i + 1][-1];
          w += 2;
        }
        q = at[4];
        x = static_cast<uint32_t>(w - d);
        done += 4;
      }
      if (half == 0 && (done == limit || x > x_limit)) {
        p_io = q;
        x_io = x;
        return done;
      }
    }
    const auto at = static_cast<uint32_t>(q - p);
    p = q;
    const unsigned __int128 wide = static_cast<unsigned __int128>(next_copy[1]) << 64 | next_copy[0];
    copy[0] = static_cast<uint64_t>(wide >> (at - 48));
  }
  p_io = p;
  x_io = x;
  return done;
}
#endif

// The line as it was: 16 bytes a move where the machine has them, as a call
// of constant size turns into a string move that takes long to start.
inline void CopyOld(uint8_t* old, const uint8_t* row) {
#if defined(FLI_PAIR_BATCHES)
#pragma GCC unroll 30
  for (uint32_t i = 0; i < kOldCopy; i += 16) {
    const Bytes16 v = Load16(row + i);
    std::memcpy(old + i, &v, 16);
  }
#else
  std::memcpy(old, row, kOldCopy);
#endif
}

// DELTA_FLI: first line, line count, then per line packets of (skip, size).
uint32_t DecodeDeltaFli(ByteReader r, uint8_t* screen) {
  uint32_t written = 0;
  const uint32_t first = r.le16();
  const uint16_t lines = r.le16();
  for (uint32_t line = 0; line < lines && !r.ran_out(); ++line) {
    uint32_t row = first + line;
    if (row > kRowLimit) row = kRowLimit;
    uint32_t at = row * kRowBytes;
    const uint8_t packets = r.u8();
    uint32_t k = 0;
    // A line of many packets: a short packet is one 8-byte store from where
    // it starts and one from where it ends of the line as it was, so neither
    // its length nor the next packet waits on a branch (what the first store
    // wrote too far is put back; later packets write over the rest). The line
    // as it was is a copy, so no load waits for a store to the screen.
    if (packets >= kPutBackPackets && r.remaining() >= kDeltaFliPacket && at + kOldSpan + 128 <= kScreenSize) {
      uint8_t old[kOldCopy];
      uint8_t* const d = screen + at;
#if defined(FLI_PAIR_BATCHES)
      // Made before the first packet taken one at a time: batches write
      // nothing from x on, so the line from there is still as it was, and a
      // line all in batches needs no copy.
      bool copied = false;
#else
      CopyOld(old, d);
#endif
      const uint8_t* p = Here(r);
      const uint8_t* const last = r.data() + r.size() - kDeltaFliPacket;
      uint32_t x = 0;
#if defined(FLI_PAIR_BATCHES)
      // Batches are looked for at the first two packets of a line only, and
      // once they stop the rest of the line goes one at a time: content of
      // other packets pays little for them.
      uint32_t look = 2;
      constexpr uint32_t kPairLimit = kOldSpan + 128 - kPairReach;
#endif
      for (; k < packets && p <= last; ++k) {
#if defined(FLI_PAIR_BATCHES)
        if (look != 0) {
          --look;
          if (k + 2 * kPairBatch <= packets && StartsPairs(p)) {
            look = 0;
            const uint32_t done = PairBatches(d, p, x, (packets - k) / kPairBatch, kPairLimit, last);
            k += done;
            written += 2 * done;
            if (k >= packets || p > last) break;
          }
        }
        if (!copied) {
          CopyOld(old, d);
          copied = true;
        }
#endif
        const uint32_t to = x + p[0];
        if (to > kOldSpan - 16) break;
        const auto size = static_cast<int8_t>(p[1]);
        if (size > 0) {
          const auto n = static_cast<uint32_t>(size);
          if (n <= 8) {
            Store8(d + to, Load8(p + 2));
            Store8(d + to + n, Load8(old + to + n));
          } else {
            CopyExact(d + to, p + 2, n);
          }
          p += 2 + n;
          x = to + n;
          written += n;
        } else if (size < 0) {
          const auto n = static_cast<uint32_t>(-size);
          if (n <= 8) {
            Store8(d + to, p[2] * 0x0101010101010101ull);
            Store8(d + to + n, Load8(old + to + n));
          } else {
            FillBytes(d + to, n, p[2]);
          }
          p += 3;
          x = to + n;
          written += n;
        } else {
          p += 2;
          x = to;
        }
      }
      at += x;
      r.seek(static_cast<uint32_t>(p - r.data()));
    }
    // While the chunk holds a whole packet of the longest kind and the screen
    // the longest skip and write, a packet needs no check.
    if (r.remaining() >= kDeltaFliPacket) {
      const uint8_t* p = Here(r);
      const uint8_t* const last = r.data() + r.size() - kDeltaFliPacket;
      for (; k < packets && p <= last && at <= kScreenSize - kDeltaFliReach; ++k) {
        at += p[0];
        const auto size = static_cast<int8_t>(p[1]);
        if (size > 0) {
          const auto n = static_cast<uint32_t>(size);
          CopyExact(screen + at, p + 2, n);
          p += 2 + n;
          at += n;
          written += n;
        } else if (size < 0) {
          const auto n = static_cast<uint32_t>(-size);
          FillBytes(screen + at, n, p[2]);
          p += 3;
          at += n;
          written += n;
        } else {
          p += 2;
        }
      }
      r.seek(static_cast<uint32_t>(p - r.data()));
    }
    for (; k < packets; ++k) {
      at += r.u8();
      const auto size = static_cast<int8_t>(r.u8());
      if (r.ran_out()) return written;
      if (size > 0) {
        written += Copy(screen, at, static_cast<uint32_t>(size), r);
        at += static_cast<uint32_t>(size);
      } else if (size < 0) {
        const uint8_t value = r.u8();
        if (r.ran_out()) return written;
        const auto n = static_cast<uint32_t>(-size);
        written += Fill(screen, at, n, value);
        at += n;
      }
    }
  }
  return written;
}

// DELTA_FLC: word-oriented; line-skip and last-pixel words before a line's packets.
uint32_t DecodeDeltaFlc(ByteReader r, uint8_t* screen) {
  uint32_t written = 0;
  uint16_t lines = r.le16();
  uint32_t row = 0;
  while (lines > 0) {
    uint16_t word = r.le16();
    if (r.ran_out()) return written;
    if ((word & 0xC000) == 0xC000) {
      row += static_cast<uint16_t>(0x10000 - word);   // the word read as a negative number
      if (row > kRowLimit) row = kRowLimit;
      continue;
    }
    if ((word & 0xC000) != 0) {
      if (row < static_cast<uint32_t>(kScreenHeight)) {
        screen[row * kRowBytes + kRowBytes - 1] = Lo(word);
        ++written;
      }
      word = r.le16();
      if (r.ran_out()) return written;
    }
    uint32_t at = row * kRowBytes;
    for (uint32_t k = 0; k < word; ++k) {
      if (Roomy(r, at + 255)) {
        const uint8_t* const p = Here(r);
        at += p[0];
        const auto size = static_cast<int8_t>(p[1]);
        if (size > 0) {
          const uint32_t n = 2 * static_cast<uint32_t>(size);
          CopyExact(screen + at, p + 2, n);
          r.skip(2 + n);
          written += n;
          at += n;
        } else {
          const uint32_t n = 2 * static_cast<uint32_t>(-size);
          FillExact(screen + at, n, Le16(p + 2) * 0x0001000100010001ull);
          r.skip(4);
          written += n;
          at += n;
        }
        continue;
      }
      at += r.u8();
      const auto size = static_cast<int8_t>(r.u8());
      if (r.ran_out()) return written;
      if (size > 0) {
        const uint32_t n = 2u * static_cast<uint32_t>(size);
        written += Copy(screen, at, n, r);
        at += n;
      } else {
        const uint16_t value = r.le16();
        if (r.ran_out()) return written;
        const auto n = static_cast<uint32_t>(-size);
        written += FillWords(screen, at, n, value);
        at += 2 * n;
      }
    }
    if (row < kRowLimit) ++row;
    --lines;
  }
  return written;
}

// --- the file --------------------------------------------------------------------

bool ReadExact(FliPlayer& p, void* buffer, uint16_t count) {
  uint16_t done = 0;
  return DosRead(*p.s->pc, p.file, buffer, count, &done) == 0 && done == count;
}

bool SeekTo(FliPlayer& p, uint32_t position) {
  if (position > 0x7FFFFFFFu) return false;
  uint32_t at = 0;
  return DosSeek(*p.s->pc, p.file, 0, static_cast<int32_t>(position), &at) == 0 && at == position;
}

bool FilePosition(FliPlayer& p, uint32_t& position) {
  return DosSeek(*p.s->pc, p.file, 1, 0, &position) == 0;
}

// Every way out after the file was opened: the buffer back, the file closed.
uint16_t Finish(FliPlayer& p, uint16_t result) {
  Pc& pc = *p.s->pc;
  if (p.buffer != nullptr) {
    FreeMem(pc, p.buffer, kFliBufferSize);
    p.buffer = nullptr;
  }
  if (p.file_open) {
    p.file_open = false;
    if (DosClose(pc, p.file) != 0 && result == kFliOk) result = kFliCloseFailed;
  }
  p.result = result;
  return result;
}

void FrameStart(FliPlayer& p) { p.frame_start = p.s->ticks.counter; }

// Counts across the wrap of the 16-bit tick counter.
void FrameWait(FliPlayer& p) {
  while (static_cast<uint16_t>(p.s->ticks.counter - p.frame_start) < p.delay) WaitForInterrupt(*p.s->pc);
}

// INT 9 while playing: any keyboard interrupt (or only Esc) stops playback;
// the BIOS still gets the key.
void FliKeyHook(Pc& pc, Regs& r, void* data) {
  auto& p = *static_cast<FliPlayer*>(data);
  const uint8_t scan = InPort(pc, 0x60);
  if (!p.esc_only || scan == 1) p.key_stop = 1;
  CallVector(pc, p.saved_keyboard, r);
}

// The header's checks shared by both formats; 0 when the file can be played.
uint16_t OpenAndCheck(FliPlayer& p, const char* name, uint16_t magic, uint8_t header[kFliHeaderSize]) {
  Pc& pc = *p.s->pc;
  if (MaxAvail(pc) < kMinHeap) return kFliNoMemory;
  if (DosOpen(pc, name, 0, &p.file) != 0) return kFliOpenFailed;
  p.file_open = true;
  if (!ReadExact(p, header, kFliHeaderSize)) return Finish(p, kFliReadFailed);
  if (Le16(header + 4) != magic) return Finish(p, kFliNotFlic);
  if (Le16(header + 8) != kScreenWidth || Le16(header + 10) != kScreenHeight || Le16(header + 12) != 8) {
    return Finish(p, kFliWrongSize);
  }
  p.buffer = static_cast<uint8_t*>(GetMem(pc, kFliBufferSize));
  p.destination = p.s->gfx.screen != nullptr ? p.s->gfx.screen : RealPtr(pc, 0xA000, 0);
  return kFliOk;
}

// The passes: the frames, then (looping) back to the loop position, again and again.
uint16_t RunPasses(FliPlayer& p, bool loop) {
  Saver& s = *p.s;
  Pc& pc = *s.pc;
  for (;;) {
    for (p.frame_index = 1; p.frame_index <= p.frames_this_pass; ++p.frame_index) {
      if (p.delay > 0) FrameStart(p);
      if (p.delay > 15) WaitVerticalRetrace(s);
      if (p.frame_index == p.loop_position_frame) {
        if (!FilePosition(p, p.loop_position)) return Finish(p, kFliReadFailed);
      }
      const uint16_t r = ReadFliFrame(p);
      if (r != kFliOk) return Finish(p, r);
      NoteInputPoll(pc);
      PollPointer(s, s.event);
      if (s.event.kind != kEventNone) return Finish(p, kFliStopped);
      if (p.key_stop != 0) return Finish(p, kFliStopped);
      if (p.delay != 0) FrameWait(p);
    }
    if (!loop) return Finish(p, kFliOk);
    if (!SeekTo(p, p.loop_position)) return Finish(p, kFliReadFailed);
    if (p.first_pass) {
      --p.frames_this_pass;
      p.loop_position_frame = 0;
      p.first_pass = false;
    }
    // A header of no frames leaves nothing to repeat: without this the loop
    // would spin for ever and never look at the input.
    if (p.frames_this_pass == 0) return Finish(p, kFliReadFailed);
  }
}

}  // namespace

uint16_t FliDelayFromSpeed(uint16_t header_speed) {
  // speed x 14.287881, rounded, in 32-bit arithmetic; beyond 4586 it no longer fits.
  if (header_speed > 4586) return 0xFFFF;
  const uint32_t whole = static_cast<uint32_t>(header_speed) * 14u;
  const uint32_t part = (static_cast<uint32_t>(header_speed) * 287881u + 500000u) / 1000000u;
  return static_cast<uint16_t>(whole + part);
}

uint32_t DecodeFliChunk(Pc& pc, uint16_t type, const uint8_t* data, uint32_t size, uint8_t* screen) {
  const ByteReader r(data, size);
  switch (type) {
    case kChunkColor256: DecodePalette(pc, r, true); return 0;
    case kChunkColor64: DecodePalette(pc, r, false); return 0;
    case kChunkDeltaFlc: return DecodeDeltaFlc(r, screen);
    case kChunkDeltaFli: return DecodeDeltaFli(r, screen);
    case kChunkBlack: std::memset(screen, 0, kScreenSize); return kScreenSize;
    case kChunkByteRun: return DecodeByteRun(r, screen);
    case kChunkFliCopy: {
      const uint32_t n = data == nullptr ? 0 : size < kScreenSize ? size : kScreenSize;
      if (n != 0) std::memcpy(screen, data, n);
      return n;
    }
    default: return 0;   // postage stamps and the like: read and ignored
  }
}

uint16_t ReadFliChunk(FliPlayer& p) {
  uint8_t header[kFliChunkHeaderSize];
  if (!ReadExact(p, header, kFliChunkHeaderSize)) return kFliReadFailed;
  uint32_t size = Le32(header);
  const uint16_t type = Le16(header + 4);
  if (type == kChunkFliCopy && size == 64004) size = 64006;   // writers that left out the header
  // A size below its own header cannot be read; one above the buffer is not
  // needed by a 320x200 animation and is refused rather than read in pieces.
  if (size < kFliChunkHeaderSize || size - kFliChunkHeaderSize > kFliBufferSize) return kFliReadFailed;
  const auto data = static_cast<uint16_t>(size - kFliChunkHeaderSize);
  if (!ReadExact(p, p.buffer, data)) return kFliReadFailed;
  const uint32_t written = DecodeFliChunk(*p.s->pc, type, p.buffer, data, p.destination);
  if (written != 0) ChargeWork(*p.s->pc, Work::VideoBytes, written);
  return kFliOk;
}

uint16_t ReadFliFrame(FliPlayer& p) {
  uint8_t header[kFliFrameHeaderSize];
  if (!ReadExact(p, header, kFliFrameHeaderSize)) return kFliReadFailed;
  if (Le16(header + 4) != kFliFrameMagic) return kFliReadFailed;
  const uint16_t chunks = Le16(header + 6);
  for (uint16_t i = 0; i < chunks; ++i) {
    const uint16_t r = ReadFliChunk(p);
    if (r != kFliOk) return r;
  }
  return kFliOk;
}

bool ProbeFli(Saver& s, const char* name) {
  Pc& pc = *s.pc;
  uint16_t handle = 0;
  if (DosOpen(pc, name, 0, &handle) != 0) return false;
  uint8_t head[20];
  uint16_t done = 0;
  const bool read = DosRead(pc, handle, head, sizeof head, &done) == 0 && done == sizeof head;
  DosClose(pc, handle);
  return read && Le16(head + 4) == kFlcMagic;
}

uint16_t PlayFliFrames(FliPlayer& p, const char* name, int16_t speed, bool loop) {
  uint8_t header[kFliHeaderSize];
  const uint16_t r = OpenAndCheck(p, name, kFliMagic, header);
  if (r != kFliOk) return p.result = r;
  p.delay = speed == -1 ? FliDelayFromSpeed(Le16(header + 16)) : static_cast<uint16_t>(speed);
  const uint16_t frames = Le16(header + 6);
  p.frames_this_pass = static_cast<uint32_t>(frames) + (loop ? 1 : 0);
  p.loop_position_frame = frames == 1 ? 1 : 2;
  p.loop_position = kFliHeaderSize;
  p.first_pass = true;
  return RunPasses(p, loop);
}

uint16_t PlayFlcFrames(FliPlayer& p, const char* name, int16_t speed, bool loop) {
  uint8_t header[kFliHeaderSize];
  const uint16_t r = OpenAndCheck(p, name, kFlcMagic, header);
  if (r != kFliOk) return p.result = r;
  p.delay = speed == -1 ? Le16(header + 16) : static_cast<uint16_t>(speed);
  const uint16_t frames = Le16(header + 6);
  p.frames_this_pass = static_cast<uint32_t>(frames) + (loop ? 1 : 0);
  p.loop_position_frame = 0;
  p.loop_position = Le32(header + 84);
  p.first_pass = true;
  if (!SeekTo(p, Le32(header + 80))) return Finish(p, kFliReadFailed);
  return RunPasses(p, loop);
}

uint16_t PlayFli(Saver& s, const uint8_t* name, int16_t speed, uint8_t key_mode, bool loop) {
  Pc& pc = *s.pc;
  char path[256];
  std::memcpy(path, name + 1, name[0]);
  path[name[0]] = 0;

  FliPlayer p{};
  p.s = &s;
  const bool flc = ProbeFli(s, path);
  p.key_stop = 0;
  const bool timer_switched = speed != 0 && s.ticks.fast_flag == 0;
  if (timer_switched) SetFastTimer(s);
  const bool hooked = key_mode != 0;
  if (hooked) {
    p.esc_only = key_mode == 1;
    p.saved_keyboard = DosGetVector(pc, 0x09);
    DosSetVector(pc, 0x09, Vector{&FliKeyHook, &p});
  }
  const uint16_t result = flc ? PlayFlcFrames(p, path, speed, loop) : PlayFliFrames(p, path, speed, loop);
  if (timer_switched) RestoreTimer(s);
  if (hooked) DosSetVector(pc, 0x09, p.saved_keyboard);
  return result;
}
