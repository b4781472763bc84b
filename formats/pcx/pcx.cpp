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

// One step at p, a pair of bytes or more in the buffer: a run marker and its
// value (run 1), or a literal (count 1). Masks rather than branches: literals
// and runs alternate at random in a photograph, and a mispredicted branch
// costs more than the stores.
struct PairStep {
  uint32_t run, count;
  uint8_t value;
};
inline PairStep TakePair(const uint8_t* p) {
  const uint32_t b = p[0];
  const uint32_t run = (b + (0x100 - kRunFlags)) >> 8;
  const uint32_t mask = 0u - run;
  return {run, ((b & 0x3F) & mask) | (1u & ~mask), static_cast<uint8_t>((p[1] & mask) | (b & ~mask))};
}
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

// The memory-source decode that has begun to read its stale buffer round
// again: from then on that buffer is all the rest of the picture. Until then a
// source that ran out still has the data of its last read to decode, as every
// picture has at its end. (One decode at a time, as everything here.)
#if __STDC_HOSTED__
const PcxDecoder* g_cycling = nullptr;
inline bool Cycling(const PcxDecoder& d) { return g_cycling == &d; }
// Where in the destination the pass over the buffer from its last read
// began, and on which byte (1: with the run of a marker that ended the read
// before, the same byte as the stale buffer's last, as the read was short):
// on a memory source, that read holds the stale buffer, and for rows of 320
// the pass's bytes are there once it is read round again. Null where unknown.
struct PassStored {
  uint8_t* at;
  uint32_t alignment;
};
PassStored g_pass_stored{};   // the pass that began at the last read
PassStored g_next_stored{};   // the one a refill now begins (set just before it)
inline void NextPass(const PcxDecoder& d, uint32_t position, uint32_t total, uint32_t alignment) {
  if (d.buffer_position >= kPcxBufferSize)
    g_next_stored = {d.row != nullptr && total == kRowBytes ? d.row + position : nullptr, alignment};
}
#else
inline bool Cycling(const PcxDecoder&) { return false; }
#endif

void Refill(Saver& s, PcxDecoder& d) {
  d.buffer_position = 0;
#if __STDC_HOSTED__
  if (d.source_exhausted && d.source_is_memory) g_cycling = &d;
  if (!d.source_exhausted) g_pass_stored = g_next_stored;
  g_next_stored = {};
#endif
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

// Fixed stores of a run's value and of 16 literals. Written as stores of whole
// words rather than as memset and memcpy calls: with AddressSanitizer each
// call would be a checked library call, most of a fuzzed decode's time.
#if UINTPTR_MAX > 0xFFFFFFFFu
inline void Store8(uint8_t* p, uint64_t w) { std::memcpy(p, &w, 8); }
inline void FillRun(uint8_t* p, uint8_t value, uint32_t count) {
  const uint64_t w = value * 0x0101010101010101ull;
  Store8(p, w);
  Store8(p + 8, w);
  if (count > kShortRun) {
    for (uint32_t i = kShortRun; i < kLongestRun; i += 8) Store8(p + i, w);
  }
}
inline void Copy16(uint8_t* to, const uint8_t* from) {
  uint64_t a, b;
  std::memcpy(&a, from, 8);
  std::memcpy(&b, from + 8, 8);
  Store8(to, a);
  Store8(to + 8, b);
}
#else
inline void FillRun(uint8_t* p, uint8_t value, uint32_t count) {
  std::memset(p, value, kShortRun);
  if (count > kShortRun) std::memset(p + kShortRun, value, kLongestRun - kShortRun);
}
inline void Copy16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
#endif

// The first n bytes of a row narrower than 320 (a small picture's): in pieces
// of 16, the last one ending at n, rather than a library call for each row.
[[gnu::noinline]] void CopyShortRow(uint8_t* to, const uint8_t* from, uint32_t n) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  if (n >= 16) {
    for (uint32_t j = 0; j + 16 < n; j += 16) Copy16(to + j, from + j);
    Copy16(to + n - 16, from + n - 16);
    return;
  }
#endif
  std::memcpy(to, from, n);
}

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
#if defined(__SSE2__)
  // Both top bits set: the top bit of b & 2b, gathered 16 bytes at a time
  // (the compiler's vector types and its byte-mask instruction, no header;
  // the sum of unsigned bytes wraps).
  typedef unsigned char Bytes16 __attribute__((vector_size(16)));
  typedef char Chars16 __attribute__((vector_size(16)));
  uint64_t mask = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    Bytes16 v;
    std::memcpy(&v, p + 16 * k, 16);
    const auto bits = static_cast<uint32_t>(__builtin_ia32_pmovmskb128((Chars16)(v & (v + v))));
    mask |= static_cast<uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    uint64_t w;
    std::memcpy(&w, p + 8 * k, 8);
    const uint64_t top = (w & (w << 1) & 0x8080808080808080ull) >> 7;   // bit 8i for byte i
    mask |= ((top * 0x0102040810204080ull) >> 56) << (8 * k);           // gathered into bits 0..7
  }
  return mask;
#endif
}

// Bit i set for every byte i of the 64 at p that is C0h, the marker of a
// count-0 run where it is one. 0 without SSE2: those runs go one by one.
inline uint64_t ZeroRunBytes(const uint8_t* p) {
#if defined(__SSE2__)
  typedef char Chars16 __attribute__((vector_size(16)));
  uint64_t mask = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    Chars16 v;
    std::memcpy(&v, p + 16 * k, 16);
    const auto bits = static_cast<uint32_t>(__builtin_ia32_pmovmskb128((Chars16)(v == static_cast<char>(kRunFlags))));
    mask |= static_cast<uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  (void)p;
  return 0;
#endif
}

inline uint32_t Ones(uint64_t bits) { return static_cast<uint32_t>(__builtin_popcountll(bits)); }
// Bits 0 to j - 1 (j up to 64).
inline uint64_t Below(uint32_t j) { return j >= 64 ? ~uint64_t{0} : (uint64_t{1} << j) - 1; }

// The counts of the run markers `marks` among the 64 bytes at p, added up;
// idle gets those of count 0. With SSE2 16 bytes at a time (each bit of the
// marks spread to its byte, the counts summed by the byte-difference
// instruction), rather than a step for each marker: a stale buffer is mostly
// runs.
inline uint32_t MarkerCounts(const uint8_t* p, uint64_t marks, uint64_t& idle) {
#if defined(__SSE2__)
  typedef unsigned char Bytes16 __attribute__((vector_size(16)));
  typedef char Chars16 __attribute__((vector_size(16)));
  typedef unsigned long long Words2 __attribute__((vector_size(16)));
  typedef long long Sums2 __attribute__((vector_size(16)));
  const Bytes16 bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint64_t sum = 0, zero = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    const auto m = static_cast<uint32_t>(marks >> (16 * k));
    const Words2 spread = {(m & 0xFFu) * 0x0101010101010101ull, ((m >> 8) & 0xFFu) * 0x0101010101010101ull};
    const Bytes16 chosen = (Bytes16)(((Bytes16)spread & bit) == bit);
    Bytes16 v;
    std::memcpy(&v, p + 16 * k, 16);
    const Bytes16 counts = v & static_cast<unsigned char>(0x3F) & chosen;
    const Sums2 sums = (Sums2)__builtin_ia32_psadbw128((Chars16)counts, (Chars16)(Bytes16{}));
    sum += static_cast<uint64_t>(sums[0] + sums[1]);
    const auto zeros = static_cast<uint32_t>(__builtin_ia32_pmovmskb128((Chars16)(v == static_cast<unsigned char>(kRunFlags))));
    zero |= static_cast<uint64_t>(zeros) << (16 * k);
  }
  idle = zero & marks;
  return static_cast<uint32_t>(sum);
#else
  uint32_t sum = 0;
  idle = 0;
  for (uint64_t m = marks; m != 0; m &= m - 1) {
    const uint32_t j = LowestBit(m);
    const uint32_t count = p[j] & 0x3Fu;
    sum += count;
    idle |= static_cast<uint64_t>(count == 0) << j;
  }
  return sum;
#endif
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

// A stretch of count-0 runs from the one at `marker` on, one after the other:
// they store nothing and are taken at once (their number, or 0 where one of
// them might stop decoding, and without SSE2). Out of the way of the loop
// below: real pictures have none.
[[gnu::noinline]] uint32_t ZeroStretch(PcxDecoder& d, const uint8_t* block, uint64_t markers, uint32_t marker) {
  const uint64_t pairs = ((markers & ZeroRunBytes(block)) >> marker) | 0xAAAAAAAAAAAAAAAAull;
  const uint32_t n = ~pairs == 0 ? 32 : LowestBit(~pairs) / 2;
  if (n == 0 || (d.source_exhausted && (d.idle_passes >= kIdlePasses || d.idle_takes + n >= kIdleLimit))) return 0;
  if (d.source_exhausted) d.idle_takes += n;
  return n;
}

// 64 bytes of the buffer (and the value after a marker in the last one; the
// pieces of 16 read at most 15 bytes further) in one go: with the markers known from the block, the literals between them are
// copied in pieces of 16 and every run stored as in the loops below. Stops at
// the row's end. Returns false when it took nothing (the row ends at once).
// With kStale (see RowSteps) it stops after a count-0 run, for those after it to be taken at once.
template <bool kStale>
bool DecodeBlock(PcxDecoder& d, uint8_t* scratch, uint32_t& position, uint32_t fast_end, bool& idle) {
  const uint8_t* const block = d.buffer + d.buffer_position;
  const uint64_t all_markers = RunMarkers(HighBytes(block));
  uint64_t markers = all_markers;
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
    for (uint32_t j = 0; j < literals; j += 16) Copy16(scratch + position + j, block + next + j);
    if (literals != 0) current = block[next + literals - 1];
    position += literals;
    next += literals;
    if (row_done || markers == 0) break;
    markers &= markers - 1;
    const uint32_t count = block[marker] & 0x3F;
    current = block[marker + 1];
    next = marker + 2;
    if (count == 0) {
      if constexpr (!kStale) {
        // (Stale rows stop at each one instead, for the tables to take them.)
        if (const uint32_t n = ZeroStretch(d, block, all_markers, marker); n != 0) {
          next = marker + 2 * n;
          current = block[next - 1];
          markers = next >= kBlock ? 0 : markers & (~uint64_t{0} << next);
          continue;
        }
      }
      if (Idle(d)) {
        idle = true;
        break;
      }
      if (kStale) break;
      continue;   // (nothing stored, and the row's end not reached)
    }
    FillRun(scratch + position, current, count);
    position += count;
    if (position >= fast_end) break;
  }
  d.buffer_position = static_cast<uint16_t>(d.buffer_position + next);
  d.current = current;
  return next != 0;
}

#if __STDC_HOSTED__
// Once a memory source has run out, the buffer no longer changes, and what is
// left of every row is the same few passes over it, again and again. A row of
// up to 65535 bytes that stores only 320 would take every one of its runs one
// by one; instead, the runs of a pass are laid out once (for a pass starting
// on each of the two alignments) by blocks of 64 bytes, with running sums of
// their counts and of their count-0 runs, and whole passes and the part of a
// pass up to the row's end are taken at once. Exactly what the runs one by one
// would leave: the position, the buffer position, the byte last taken and the
// idle counts. Where a count-0 run might stop decoding, nothing is taken at
// once, and the runs go one by one again. (Not in the 16-bit build: the round
// takes over 250 KB, in a fixed buffer.)
struct StalePasses {
  const PcxDecoder* owner = nullptr;   // the decode the tables were laid out for
  // A run of a pass: the sums of the counts and of the count-0 runs before it,
  // and where it starts (kCarried: the odd pass's first run, whose marker is
  // the buffer's last byte and whose value is its first).
  static constexpr uint32_t kCarried = 0xFFFFFFFFu;
  struct Run {
    uint32_t sum, zeros, at;
  };
  // The end of the runs taken: the sums up to and with the last one, and the
  // buffer position after it.
  struct Taken {
    uint32_t sum, zeros, next;
  };
  // A pass is kept as a few words a block of 64 bytes (every byte starts a run
  // but the value after a marker), not as stores for every run: most of a
  // pass is only ever summed up, and the few runs looked for are found inside
  // their block.
  struct Pass {
    static constexpr uint32_t kBlocks = kPcxBufferSize / kBlock;
    uint8_t end_alignment;             // where the next pass starts: 0, or 1 after a marker at the last byte
    bool carried;                      // the odd pass begins with the run of the last byte's marker
    const uint8_t* bytes;              // the buffer
    uint64_t starts[kBlocks];          // bit j of block w: a run starts at byte 64w + j
    uint64_t markers[kBlocks];         // of those, the run markers
    uint64_t idle[kBlocks];            // of those, the count-0 ones
    uint32_t sum[kBlocks + 1];         // the counts of the runs before block w (the carried one among them)
    uint32_t zeros[kBlocks + 1];       // the count-0 runs before block w
    uint32_t end() const { return end_alignment != 0 ? kPcxBufferSize - 1u : kPcxBufferSize; }
    uint32_t total() const { return sum[kBlocks]; }
    uint32_t total_zeros() const { return zeros[kBlocks]; }
    uint8_t last_value() const { return bytes[end() - 1]; }   // the byte last taken at the pass's end
    bool starts_at(uint32_t p) const { return (starts[p / kBlock] >> (p % kBlock) & 1) != 0; }
    Run begin() const;
    Run at(uint32_t p) const;          // the run starting at p (starts_at(p))
    // From run r on, the runs up to the first whose count brings the sum
    // since r to need (not beyond the pass: total() - r.sum >= need).
    Taken take(const Run& r, uint32_t need) const;
    // From run r on, the count-0 runs before the first with a count (or the
    // pass's end, then moving is false).
    Taken skip_idle(const Run& r, bool& moving) const;
  } pass_[2];
  const uint8_t* buffer = nullptr;
  bool laid_out_odd = false;
  const Pass& pass(uint32_t alignment);
  // The bytes the passes that come round again spell out, one round of them
  // and a row more: any row of them is one copy. (Two passes by turns that
  // spell out more than one pass can are left to the usual steps.)
  static constexpr uint32_t kRoundLimit = kPcxBufferSize * 63;
  uint8_t round[kRoundLimit + kRowBytes];   // (room for the stores past the last run too)
  // For rows narrower than 320, which store up to where their last run ends:
  // bit i set where a run of the round ends with its byte i.
  uint64_t ends[kRoundLimit / 64 + 2];
  const PcxDecoder* round_owner = nullptr;
  uint32_t round_alignment = 0, round_size = 0;
};

void LayOut(const uint8_t* buffer, StalePasses::Pass& pass, uint32_t alignment);
const struct StaleBytes& LookAt(const PcxDecoder& d);

const StalePasses::Pass& StalePasses::pass(uint32_t alignment) {
  if (alignment != 0 && !laid_out_odd) {
    LayOut(buffer, pass_[1], 1);
    laid_out_odd = true;
  }
  return pass_[alignment];
}

// What the stale buffer of the decode holds, looked at once it is read round again.
struct StaleBytes {
  const PcxDecoder* owner = nullptr;
  bool markers;               // any byte C0h or above
};
StaleBytes g_stale_bytes;

const StaleBytes& LookAt(const PcxDecoder& d) {
  if (g_stale_bytes.owner != &d) {
    bool high = false;
    for (uint32_t i = 0; i < kPcxBufferSize && !high; i += 64) high = HighBytes(d.buffer + i) != 0;
    g_stale_bytes.markers = high;
    g_stale_bytes.owner = &d;
  }
  return g_stale_bytes;
}
StalePasses g_passes;
uint32_t g_rows_left = 0;     // the rows of the picture from the one being decoded on
uint32_t g_rows_inside = 0;   // of those, the ones inside the destination
uint32_t g_rows_dropped = 0;  // or the ones outside it, from the one being decoded to the first inside or the last

StalePasses& Passes() { return g_passes; }

StalePasses::Run StalePasses::Pass::begin() const {
  if (carried) return {0, 0, kCarried};
  return {0, 0, (starts[0] & 1) != 0 ? 0u : 1u};
}

StalePasses::Run StalePasses::Pass::at(uint32_t p) const {
  const uint32_t w = p / kBlock, j = p % kBlock;
  const uint64_t before = Below(j);
  uint64_t unused;
  const uint32_t s = sum[w] + Ones(starts[w] & ~markers[w] & before) + MarkerCounts(bytes + w * kBlock, markers[w] & before, unused);
  return {s, zeros[w] + Ones(idle[w] & before), p};
}

StalePasses::Taken StalePasses::Pass::take(const Run& r, uint32_t need) const {
  const uint32_t target = r.sum + need;
  uint32_t from = r.at, s = r.sum, z = r.zeros;
  if (from == kCarried) {
    const uint32_t count = bytes[kPcxBufferSize - 1] & 0x3Fu;
    if (count >= need) return {s + count, z + (count == 0), 1};
    from = 1;
    s = sum[0];
    z = zeros[0];
  }
  // The block of the last run: its own (from `from` on), or the first later
  // one whose sum reaches the target.
  uint32_t w = from / kBlock;
  uint64_t rest = starts[w] & ~Below(from % kBlock);
  if (sum[w + 1] < target) {
    w = static_cast<uint32_t>(std::lower_bound(sum + w + 1, sum + kBlocks + 1, target) - sum) - 1;
    rest = starts[w];
    s = sum[w];
    z = zeros[w];
  }
  // Literals by stretches between the markers, then each marker's run.
  const uint32_t base = w * kBlock;
  for (;;) {
    const uint64_t mk = rest & markers[w];
    const uint32_t marker = mk == 0 ? kBlock : LowestBit(mk);
    const uint32_t literals = Ones(rest & Below(marker));
    if (literals != 0 && s + literals >= target) {
      // (The literals before a marker are one stretch of bytes.)
      const uint32_t n = target - s;
      return {target, z, base + LowestBit(rest) + n};
    }
    s += literals;
    if (mk == 0) return {s, z, base + kBlock};   // (not reached: the block's sum reaches the target)
    const uint32_t count = bytes[base + marker] & 0x3Fu;
    s += count;
    z += count == 0;
    if (s >= target) return {s, z, base + marker + 2};
    rest &= ~Below(marker + 1);
  }
}

StalePasses::Taken StalePasses::Pass::skip_idle(const Run& r, bool& moving) const {
  uint32_t from = r.at, z = r.zeros;
  moving = true;
  if (from == kCarried) {
    if ((bytes[kPcxBufferSize - 1] & 0x3Fu) != 0) return {r.sum, z, 1};
    ++z;
    from = 1;
  }
  for (uint32_t w = from / kBlock; w < kBlocks; ++w) {
    const uint64_t rest = starts[w] & ~Below(w == from / kBlock ? from % kBlock : 0);
    const uint64_t moves = rest & ~idle[w];
    if (moves != 0) {
      const uint32_t j = LowestBit(moves);
      return {r.sum, z + Ones(rest & Below(j)), w * kBlock + j};
    }
    z += Ones(rest);
  }
  moving = false;
  return {r.sum, z, end()};
}

// The runs of a pass, 64 bytes at a time: the markers of a block from its
// bytes C0h and above (as in the rows), every other byte that is no run's
// value a literal. A marker at a block's last byte takes the next block's
// first byte as its value.
void LayOut(const uint8_t* buffer, StalePasses::Pass& pass, uint32_t alignment) {
  pass.bytes = buffer;
  // A pass on the odd alignment begins with the run whose marker ended the last one.
  pass.carried = alignment == 1 && buffer[kPcxBufferSize - 1] >= kRunFlags;
  uint32_t sum = 0, zeros = 0;
  if (pass.carried) {
    sum = buffer[kPcxBufferSize - 1] & 0x3Fu;
    zeros = sum == 0;
  }
  pass.end_alignment = 0;
  uint64_t value_first = alignment;   // bit 0: the block's first byte starts no run
  for (uint32_t w = 0; w < StalePasses::Pass::kBlocks; ++w) {
    const uint8_t* const block = buffer + w * kBlock;
    uint64_t markers = RunMarkers(HighBytes(block) & ~value_first);
    uint64_t starts = ~((markers << 1) | value_first);
    value_first = markers >> 63;
    if (w == StalePasses::Pass::kBlocks - 1 && value_first != 0) {
      // The marker at the last byte: its run belongs to the next pass.
      starts &= ~(uint64_t{1} << 63);
      markers &= ~(uint64_t{1} << 63);
      pass.end_alignment = 1;
    }
    pass.sum[w] = sum;
    pass.zeros[w] = zeros;
    uint64_t idle;
    sum += Ones(starts & ~markers) + MarkerCounts(block, markers, idle);
    zeros += Ones(idle);
    pass.starts[w] = starts;
    pass.markers[w] = markers;
    pass.idle[w] = idle;
  }
  pass.sum[StalePasses::Pass::kBlocks] = sum;
  pass.zeros[StalePasses::Pass::kBlocks] = zeros;
}

// The tables of the decode d, pass 0 laid out; pass 1 only when it is asked for.
StalePasses& Tables(const PcxDecoder& d) {
  StalePasses& tables = Passes();
  if (tables.owner != &d) {
    LayOut(d.buffer, tables.pass_[0], 0);
    tables.laid_out_odd = false;
    tables.buffer = d.buffer;
    tables.owner = &d;
  }
  return tables;
}

// Where the next run of the stale buffer starts: a pass and a run in it, or
// the end of a pass (and the alignment of the next, whose first run `run` is
// then). False if it is neither.
bool Locate(StalePasses& tables, const PcxDecoder& d, uint32_t& alignment, StalePasses::Run& run, bool& at_end) {
  const uint32_t at = d.buffer_position;
  alignment = 0;
  at_end = false;
  if (at >= kPcxBufferSize) {
    at_end = true;
  } else if (at == kPcxBufferSize - 1 && d.buffer[at] >= kRunFlags) {
    at_end = true;
    alignment = 1;
  } else if (tables.pass(0).starts_at(at)) {
    run = tables.pass(0).at(at);
    return true;
  } else if (tables.pass(1).starts_at(at)) {
    alignment = 1;
    run = tables.pass(1).at(at);
    return true;
  } else {
    return false;
  }
  run = tables.pass(alignment).begin();
  return true;
}

// Inside the stored part of a row: the count-0 runs of the stale buffer up to
// the next run that moves (or the end of the pass), at once; where the idle
// limit comes first, up to the one before the run that reaches it (that one
// stops decoding as the runs one by one do). False when there are none there,
// or when the next one stops decoding.
[[gnu::noinline]] bool SkipIdleRuns(PcxDecoder& d) {
  StalePasses& tables = Tables(d);
  uint32_t alignment;
  StalePasses::Run run;
  bool at_end;
  if (!Locate(tables, d, alignment, run, at_end)) return false;
  uint8_t idle_passes = d.idle_passes;
  if (at_end) idle_passes = d.moved_in_pass ? 0 : static_cast<uint8_t>(idle_passes + 1);   // the refill
  const StalePasses::Pass& p = tables.pass(alignment);
  bool moving;
  const uint32_t idle = p.skip_idle(run, moving).zeros - run.zeros;
  if (idle == 0 || (at_end && !moving)) return false;   // nothing to skip; or a pass that never moves
  if (idle_passes >= kIdlePasses) return false;
  const uint32_t zeros = std::min(idle, d.idle_takes < kIdleLimit ? kIdleLimit - 1 - d.idle_takes : 0);
  if (zeros == 0) return false;
  // (Count-0 runs one after the other: two bytes each, the carried one one.)
  const uint32_t next = run.at == StalePasses::kCarried ? 2 * zeros - 1 : run.at + 2 * zeros;
  if (at_end) {
    d.idle_passes = idle_passes;
    d.moved_in_pass = false;
  }
  d.idle_takes += zeros;
  d.current = p.bytes[next - 1];
  d.buffer_position = static_cast<uint16_t>(next);
  return true;
}

// Takes runs from the stale buffer of a memory source towards the row's end
// (position reaching total) as far as that can be done at once; false when not
// one run could be taken that way.
[[gnu::noinline]] bool SkipStale(PcxDecoder& d, uint32_t& position, uint32_t total) {
  StalePasses& tables = Tables(d);
  uint32_t alignment;
  StalePasses::Run run;
  bool at_end;
  if (!Locate(tables, d, alignment, run, at_end)) return false;
  // The state as the runs one by one would leave it, committed at run ends.
  const uint32_t start = position;
  uint32_t need = total - position, moved_total = 0, takes = d.idle_takes;
  uint8_t idle_passes = d.idle_passes, current = d.current;
  bool moved = d.moved_in_pass, took = false;
  const auto safe = [&](uint32_t zeros) { return zeros == 0 || (idle_passes < kIdlePasses && takes + zeros < kIdleLimit); };
  const auto commit = [&](uint32_t buffer_position) {
    d.buffer_position = static_cast<uint16_t>(buffer_position);
    d.current = current;
    d.moved_in_pass = moved;
    d.idle_passes = idle_passes;
    d.idle_takes = takes;
    position = start + moved_total;
    took = true;
  };
  // The row ends inside pass `p` from its run `first`: take the runs up to the one that ends it.
  const auto finish = [&](const StalePasses::Pass& p, const StalePasses::Run& first) {
    const StalePasses::Taken t = p.take(first, need);
    const uint32_t zeros = t.zeros - first.zeros;
    if (!safe(zeros)) return;
    takes += zeros;
    moved_total += t.sum - first.sum;
    moved = true;
    current = p.bytes[t.next - 1];
    commit(t.next);
  };
  if (!at_end) {
    const StalePasses::Pass& p = tables.pass(alignment);
    const uint32_t rest = p.total() - run.sum;
    if (rest >= need) {
      finish(p, run);
      return took;
    }
    const uint32_t zeros = p.total_zeros() - run.zeros;
    if (!safe(zeros)) return false;
    takes += zeros;
    need -= rest;
    moved_total += rest;
    if (rest != 0) {
      moved = true;
      current = p.last_value();
    }
    alignment = p.end_alignment;
    commit(p.end());
  }
  // Whole passes, each begun by a refill that weighs up the pass before it.
  for (;;) {
    const StalePasses::Pass& p = tables.pass(alignment);
    const uint32_t sum = p.total();
    if (sum == 0) return took;   // a pass that moves nothing: one by one, to the stop
    idle_passes = moved ? 0 : static_cast<uint8_t>(idle_passes + 1);
    moved = false;
    if (sum >= need) {
      finish(p, p.begin());
      return took;
    }
    const uint32_t zeros = p.total_zeros();
    if (!safe(zeros)) return took;
    // Passes that come round again (one that starts where it ends, or two by
    // turns) are taken as many times at once as end before the row's end and
    // the idle limit; the refills between them find the pass before moved.
    const StalePasses::Pass& q = tables.pass(p.end_alignment);
    const bool one = p.end_alignment == alignment;
    const bool two = !one && q.end_alignment == alignment && q.total() != 0;
    if (one || two) {
      const uint32_t cycle_sum = one ? sum : sum + q.total();
      const uint32_t cycle_zeros = one ? zeros : zeros + q.total_zeros();
      uint32_t cycles = (need - 1) / cycle_sum;
      if (cycle_zeros != 0) cycles = std::min(cycles, (kIdleLimit - 1 - takes) / cycle_zeros);
      if (cycles != 0) {
        takes += cycle_zeros * cycles;
        need -= cycle_sum * cycles;
        moved_total += cycle_sum * cycles;
        if (two || cycles > 1) idle_passes = 0;
        moved = true;
        const StalePasses::Pass& last = one ? p : q;
        current = last.last_value();
        commit(last.end());
        continue;
      }
    }
    takes += zeros;
    need -= sum;
    moved_total += sum;
    moved = true;
    current = p.last_value();
    alignment = p.end_alignment;
    commit(p.end());
  }
}

// The bytes of a whole pass over the stale buffer from `alignment`, as the
// rows store them, at out; returns their end. Straight from the buffer, a
// block of 64 bytes at a time with its markers found as the rows find them:
// the literals between them in pieces of 16, each run in whole stores. What
// the stores write past the bytes (up to 63), the next ones overwrite. With
// kEnds, where the runs end goes into `ends` too, by the bytes' offset from
// `round` (the bits cleared before).
template <bool kEnds>
uint8_t* SpellOut(const uint8_t* buffer, uint32_t alignment, uint8_t* out, const uint8_t* round, uint64_t* ends) {
  // A literal stretch of n bytes (up to 64) at out, or the last byte of a run.
  const auto mark = [&](uint32_t n) {
    const auto x = static_cast<uint32_t>(out - round);
    const uint64_t bits = Below(n);
    ends[x / 64] |= bits << (x % 64);
    if (x % 64 + n > 64) ends[x / 64 + 1] |= bits >> (64 - x % 64);
  };
  const auto mark_run = [&](uint32_t count) {
    const auto x = static_cast<uint32_t>(out - round) + count - 1;
    ends[x / 64] |= uint64_t{1} << (x % 64);
  };
  // A pass on the odd alignment begins with the run whose marker ended the last one.
  if (alignment == 1 && buffer[kPcxBufferSize - 1] >= kRunFlags) {
    const uint32_t count = buffer[kPcxBufferSize - 1] & 0x3Fu;
    FillRun(out, buffer[0], count);
    if (kEnds && count != 0) mark_run(count);
    out += count;
  }
  constexpr uint32_t kLast = kPcxBufferSize / kBlock - 1;
  uint64_t value_first = alignment;   // the block's first byte is the value of a marker before it
  for (uint32_t w = 0; w <= kLast; ++w) {
    const uint8_t* const block = buffer + w * kBlock;
    uint64_t markers = RunMarkers(HighBytes(block) & ~value_first);
    uint32_t end = kBlock;
    if (w == kLast && markers >> 63 != 0) {
      markers &= ~(uint64_t{1} << 63);   // the marker at the last byte: its run belongs to the next pass
      end = kBlock - 1;
    }
    uint32_t next = static_cast<uint32_t>(value_first);
    value_first = markers >> 63;
    for (uint64_t m = markers;; m &= m - 1) {
      const uint32_t marker = m == 0 ? end : LowestBit(m);
      const uint32_t literals = marker > next ? marker - next : 0;
      if (w < kLast) {
        for (uint32_t j = 0; j < literals; j += 16) Copy16(out + j, block + next + j);
      } else {
        for (uint32_t j = 0; j < literals; ++j) out[j] = block[next + j];   // (pieces of 16 would read past the buffer)
      }
      if (kEnds && literals != 0) mark(literals);
      out += literals;
      if (m == 0) break;
      const uint32_t count = block[marker] & 0x3Fu;
      if (count != 0) {
        FillRun(out, block[marker + 1], count);
        if (kEnds) mark_run(count);
      }
      out += count;
      next = marker + 2;
    }
  }
  return out;
}

// Whole rows of a memory source's stale buffer at once, from position (what
// the last run spilled over) on: `wanted` of them; or, where a count-0 run
// stops decoding in one of them, the rows before that one; or one. Returns
// the rows taken, with position as after the last (0: none, and nothing
// changed).
uint32_t TakeRows(PcxDecoder& d, uint32_t& position, uint32_t total, uint32_t wanted) {
  // The state at the end of the rows, all or nothing.
  const uint32_t start = position;
  const uint8_t current = d.current;
  const uint16_t buffer_position = d.buffer_position;
  const bool moved = d.moved_in_pass;
  const uint8_t idle_passes = d.idle_passes;
  const uint32_t idle_takes = d.idle_takes;
  uint32_t reached = start;   // how far the last try got
  const auto reach = [&](uint32_t end) {
    const bool took = SkipStale(d, position, end);
    reached = took ? position : start;
    if (took && position >= end) return true;
    d.buffer_position = buffer_position;
    d.current = current;
    d.moved_in_pass = moved;
    d.idle_passes = idle_passes;
    d.idle_takes = idle_takes;
    position = start;
    return false;
  };
  if (wanted > 1) {
    if (reach(wanted * total)) return wanted;
    if (reached / total > 1 && reach(reached / total * total)) return reached / total;
  }
  return reach(total) ? 1 : 0;
}

// A whole row of a memory source's stale buffer, inside the picture, before
// any of it is decoded (position holds what the last run spilled over): once
// the passes come round again, the row's bytes are a copy out of one round of
// them spelt out, and the state at its end is what SkipStale finds. False,
// with nothing changed, when the row cannot be taken at once. Rows of 320
// bytes or more are taken all of the rows left at once where none of them
// can stop decoding (rows is then their number, and position as after the
// last one less the rows before it).
[[gnu::noinline]] bool StaleRow(PcxDecoder& d, uint32_t& position, uint32_t total, uint32_t& rows, uint8_t* scratch,
                                bool& part) {
  StalePasses& tables = Tables(d);
  uint32_t alignment;
  StalePasses::Run run;
  bool at_end;
  if (!Locate(tables, d, alignment, run, at_end)) return false;
  // The passes that come round again: the next one, and the one after it
  // when that is not the next one again.
  const uint32_t next = at_end ? alignment : tables.pass(alignment).end_alignment;
  const uint32_t after = tables.pass(next).end_alignment;
  const bool two = after != next;
  if (two && tables.pass(after).end_alignment != next) return false;
  const auto in_round = [&](uint32_t a) { return a == next || (two && a == after); };
  if (tables.round_owner != &d || !in_round(tables.round_alignment)) {
    const uint32_t size = tables.pass(next).total() + (two ? tables.pass(after).total() : 0);
    if (size == 0 || size > StalePasses::kRoundLimit) return false;
    // Without count-0 runs the usual steps take a row's runs quickly, at a
    // cost that grows with the bytes stored (and, for a row wider than the
    // screen, the rest of it taken at once costs about as much as a pass of
    // bytes): the round is spelt out (at a cost that grows with its size)
    // only where the rows left would cost more.
    const uint32_t zeros = tables.pass(next).total_zeros() + (two ? tables.pass(after).total_zeros() : 0);
    const uint32_t row_cost = total > kRowBytes ? kPcxBufferSize : kRowBytes;
    if (zeros == 0 && size > g_rows_left * row_cost) return false;
    if (total < kRowBytes) {
      std::memset(tables.ends, 0, (size / 64 + 1) * 8);
      uint8_t* const out = SpellOut<true>(d.buffer, next, tables.round, tables.round, tables.ends);
      if (two) SpellOut<true>(d.buffer, after, out, tables.round, tables.ends);
    } else {
      // For rows of 320, the pass on the byte the last read began on was
      // decoded into the rows above once already, when it was read.
      const auto spell = [&](uint32_t a, uint8_t* out) {
        const uint32_t n = tables.pass(a).total();
        const PassStored& p = g_pass_stored;
        if (a == p.alignment && total == kRowBytes && p.at != nullptr && p.at + n <= d.row) {
          std::memcpy(out, p.at, n);
          return out + n;
        }
        return SpellOut<false>(d.buffer, a, out, tables.round, tables.ends);
      };
      uint8_t* const out = spell(next, tables.round);
      if (two) spell(after, out);
    }
    for (uint32_t i = 0; i < kRowBytes; ++i) tables.round[size + i] = tables.round[i];
    tables.round_owner = &d;
    tables.round_alignment = next;
    tables.round_size = size;
  }
  const uint32_t round_first = tables.round_alignment;
  const auto start_of = [&](uint32_t a) {
    return a == round_first ? 0u : tables.pass(round_first).total();
  };
  // Where the next run's bytes start in the round: the run must be one of a
  // pass of the round (not of one before the passes came round).
  uint32_t offset = 0;
  if (at_end) {
    offset = start_of(next);
  } else {
    const uint32_t at = d.buffer_position;
    bool found = false;
    for (uint32_t a = 0; a < 2 && !found; ++a) {
      const StalePasses::Pass& q = tables.pass(a);
      if (!in_round(a) || q.end_alignment != next || !q.starts_at(at)) continue;
      offset = start_of(a) + q.at(at).sum;
      found = true;
    }
    if (!found) return false;
  }
  if (offset > tables.round_size) return false;   // (at the end of a round: the next one from its start)
  const uint32_t start = position;
  const uint8_t current = d.current;
  const uint32_t taken = TakeRows(d, position, total, g_rows_left);
  const uint32_t spill = std::min<uint32_t>(start, kRowBytes);
  if (taken == 0) {
    // A count-0 run stops decoding in this row: the runs before it that can
    // be taken at once are, their bytes into scratch, and the rest of the
    // row goes the usual way from there (part).
    if (!SkipStale(d, position, total)) return false;
    std::memset(scratch, current, spill);
    std::memcpy(scratch + spill, tables.round + offset, std::min<uint32_t>(position, kRowBytes) - spill);
    part = true;
    return false;
  }
  rows = taken;
  const uint32_t written = std::min<uint32_t>(position, kRowBytes);
  const uint32_t inside = std::min<uint32_t>(rows, g_rows_inside);
  std::memset(d.row, current, spill);
  if (total == kRowBytes) {
    // Rows of 320 are the round's bytes one after the other, round and round,
    // as the destination's rows are: one round of them from the round, then
    // copies of what is there that double (a checked library call a row cost
    // more than the bytes).
    uint8_t* const to = d.row + spill;
    const uint32_t bytes = inside * kRowBytes - spill, size = tables.round_size;
    uint32_t have = std::min(bytes, size - offset);
    std::memcpy(to, tables.round + offset, have);
    const uint32_t rest = std::min(bytes - have, offset);
    std::memcpy(to + have, tables.round, rest);
    have += rest;
    while (have < bytes) {
      const uint32_t n = std::min(have, bytes - have);
      std::memcpy(to + have, to, n);
      have += n;
    }
  } else if (total < kRowBytes) {
    // A narrow row stores up to where its last run ends (up to 320 bytes):
    // from the round, up to the first run end from the row's last byte on.
    // (Positions from the first row's start; a row is longer than its start's spill.)
    const uint32_t size = tables.round_size;
    for (uint32_t k = 0; k < inside; ++k) {
      const uint32_t from = k * total, last = from + total - 1;
      const uint32_t at = (offset + last - start) % size;
      uint32_t w = at / 64;
      uint64_t bits = tables.ends[w] & ~Below(at % 64);
      while (bits == 0) bits = tables.ends[++w];   // (the round's last byte ends a run)
      const uint32_t n = std::min(last + 1 + (w * 64 + LowestBit(bits) - at) - from, uint32_t{kRowBytes});
      if (k == 0) {
        CopyShortRow(d.row + spill, tables.round + offset, n - spill);
      } else {
        CopyShortRow(d.row + k * kRowBytes, tables.round + (offset + from - start) % size, n);
      }
    }
  } else {
    std::memcpy(d.row + spill, tables.round + offset, written - spill);
    // The rows after the first start inside the round (a row is longer than
    // any spill), at the first's start in it plus whole rows, round and round.
    for (uint32_t k = 1; k < inside; ++k)
      std::memcpy(d.row + k * kRowBytes, tables.round + (offset + k * total - start) % tables.round_size, kRowBytes);
  }
  position -= (rows - 1) * total;
  return true;
}

// Rows outside the destination (above it or below it) one after the other,
// as StaleRow takes them (nothing to store): all of them at once where none
// can stop decoding.
[[gnu::noinline]] bool DroppedRows(PcxDecoder& d, uint32_t& position, uint32_t total, uint32_t& rows) {
  if (g_rows_dropped < 2) return false;
  const uint32_t taken = TakeRows(d, position, total, g_rows_dropped);
  if (taken == 0) return false;
  rows = taken;
  position -= (rows - 1) * total;
  return true;
}
#endif

// The steps of a row from `position` on, into scratch. kStale: the source is
// memory reading its stale buffer round again (Cycling), and the runs that
// can be taken at once are. Without it the steps stop (false) as soon as that
// begins, for the rest of the row to go on with it.
template <bool kStale>
bool RowSteps(Saver& s, PcxDecoder& d, uint8_t* scratch, uint32_t& position, uint32_t total, uint32_t stored,
              uint32_t& before, bool& idle) {
  const uint32_t fast_end = std::min(total, stored);
  while (position < total && !idle) {
    // Whether this pass over the buffer moves anything: marked before the next
    // step, which may refill (and so start the next pass).
    if (position != before) d.moved_in_pass = true;
    before = position;
    uint32_t at = d.buffer_position;
#if __STDC_HOSTED__
    if constexpr (kStale) {
      if (position < fast_end && (at >= kPcxBufferSize - 1 || d.buffer[at] == kRunFlags) && SkipIdleRuns(d)) continue;
    }
#endif
    if (position < fast_end && at + kBlock + 16 <= kPcxBufferSize) {
      if (DecodeBlock<kStale>(d, scratch, position, fast_end, idle)) continue;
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
        FillRun(scratch + position, value, count);
        position += count;
        if (run != 0 && count == 0 && Idle(d)) {
          idle = true;
          break;
        }
        if (kStale && run != 0 && count == 0) break;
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
        const PairStep step = TakePair(buffer + at);
        const uint32_t run = step.run, count = step.count;
        current = step.value;
        FillRun(scratch + position, current, count);
        position += count;
        at += 1 + run;
        if (count == 0 && Idle(d)) {
          idle = true;
          break;
        }
        if (kStale && count == 0) break;
      } while (position < fast_end && at + 2 <= kPcxBufferSize);
      d.buffer_position = static_cast<uint16_t>(at);
      d.current = current;
      continue;
    }
    if constexpr (kStale) {
#if __STDC_HOSTED__
      if (position >= stored && SkipStale(d, position, total)) continue;
#endif
    } else if (Cycling(d)) {
      return false;
    }
    if (position >= stored && at + 2 <= kPcxBufferSize) {
      // Past the stored part of a wide row (or in a dropped row): the runs
      // straight from the buffer while it holds a whole pair, nothing stored.
      const uint8_t* const buffer = d.buffer;
      uint8_t current = d.current;
      // Whole blocks of 64 bytes that end before the row's end, each block's
      // runs added up from its markers.
      while (at + kBlock + 1 <= kPcxBufferSize && position < total) {
        const uint8_t* const block = buffer + at;
        const uint64_t markers = RunMarkers(HighBytes(block));
#if defined(__SSE2__)
        uint64_t idle_runs;
        const uint32_t sum = MarkerCounts(block, markers, idle_runs);
        const uint32_t runs = Ones(markers), zeros = Ones(idle_runs);
#else
        uint32_t sum = 0, runs = 0, zeros = 0;
        for (uint64_t m = markers; m != 0; m &= m - 1) {
          const uint32_t count = block[LowestBit(m)] & 0x3Fu;
          sum += count;
          zeros += count == 0;
          ++runs;
        }
#endif
        // A marker at the block's last byte takes its value from the next.
        const uint32_t taken = markers >> 63 != 0 ? kBlock + 1 : kBlock;
        const uint32_t moves = sum + (taken - 2 * runs);   // and a literal for every byte not a marker or its value
        // The block the row ends in, and one where a count-0 run might stop decoding, one by one.
        if (moves >= total - position) break;
        if (zeros != 0 && d.source_exhausted && (d.idle_passes >= kIdlePasses || d.idle_takes + zeros >= kIdleLimit)) break;
        if (d.source_exhausted) d.idle_takes += zeros;
        position += moves;
        at += taken;
        current = buffer[at - 1];
      }
      if (position >= total || at + 2 > kPcxBufferSize) {
        d.buffer_position = static_cast<uint16_t>(at);
        d.current = current;
        continue;
      }
      do {
        const PairStep step = TakePair(buffer + at);
        const uint32_t run = step.run, count = step.count;
        current = step.value;
        position += count;
        at += 1 + run;
        if (count == 0 && Idle(d)) {
          idle = true;
          break;
        }
      } while (position < total && at + 2 <= kPcxBufferSize);
      d.buffer_position = static_cast<uint16_t>(at);
      d.current = current;
      continue;
    }
    // At the buffer's end (through the refill).
#if __STDC_HOSTED__
    NextPass(d, position, total, 0);
#endif
    const uint8_t b = TakeByte(s, d);
    uint32_t count = 1;
    if (b >= kRunFlags) {
      count = b & 0x3F;
#if __STDC_HOSTED__
      NextPass(d, position, total, 1);
#endif
      d.current = TakeByte(s, d);
    } else {
      d.current = b;
    }
    if (position < stored) std::memset(scratch + position, d.current, std::min(count, stored - position));
    position += count;
    if (count == 0 && Idle(d)) idle = true;
  }
  return true;
}

#if __STDC_HOSTED__
// A whole row (inside the picture or not) of a stale buffer without a single
// run marker: every byte is a run of one, so the row is the buffer's bytes
// from the buffer position on, round and round, and its end is sums.
bool PlainStaleRow(PcxDecoder& d, uint32_t& position, uint32_t total) {
  if (LookAt(d).markers) return false;
  uint32_t need = total - position;
  if (d.row != nullptr && position < kRowBytes) {
    // The bytes from `position` to the row's end or the stored part's, in pieces between refills.
    std::memset(d.row, d.current, position);
    uint32_t at = d.buffer_position % kPcxBufferSize, x = position;
    const uint32_t end = std::min<uint32_t>(total, kRowBytes);
    while (x < end) {
      const uint32_t n = std::min(end - x, kPcxBufferSize - at);
      std::memcpy(d.row + x, d.buffer + at, n);
      x += n;
      at = (at + n) % kPcxBufferSize;
    }
  }
  // The refills on the way: the first weighs up the pass it ends (moved if a
  // byte of it was taken now), each later one a whole pass of bytes.
  const uint32_t rest = kPcxBufferSize - d.buffer_position;
  if (need <= rest) {
    d.buffer_position = static_cast<uint16_t>(d.buffer_position + need);
  } else {
    const bool moved = d.moved_in_pass || rest != 0;
    need -= rest;
    const uint32_t refills = (need + kPcxBufferSize - 1) / kPcxBufferSize;
    d.idle_passes = refills > 1 || moved ? 0 : static_cast<uint8_t>(d.idle_passes + 1);
    d.buffer_position = static_cast<uint16_t>(need - (refills - 1) * kPcxBufferSize);
  }
  d.moved_in_pass = true;
  d.current = d.buffer[d.buffer_position - 1];
  position = total;
  return true;
}

// Out of the way of the usual rows' code.
[[gnu::noinline]] void StaleSteps(Saver& s, PcxDecoder& d, uint8_t* scratch, uint32_t& position, uint32_t total,
                                  uint32_t stored, uint32_t& before, bool& idle) {
  RowSteps<true>(s, d, scratch, position, total, stored, before, idle);
}
#endif

// kStale: as for RowSteps, from the row's start.
template <bool kStale>
void DecodeRow(Saver& s, PcxDecoder& d, uint32_t total, uint32_t& rows) {
  rows = 1;
  d.read_failed_in_row = false;
  uint8_t scratch[kRowBytes + kLongestRun];
  // Of the row (and of a run past its end) only the first 320 bytes are
  // stored; none of a dropped row.
  const uint32_t stored = d.row == nullptr ? 0 : kRowBytes;
  uint32_t position = d.row_position;
  bool part = false;   // scratch holds the row's bytes up to position already
#if __STDC_HOSTED__
  if constexpr (kStale) {
    if (position < total &&
        (PlainStaleRow(d, position, total) || (stored != 0 && StaleRow(d, position, total, rows, scratch, part)) ||
         (stored == 0 && DroppedRows(d, position, total, rows)))) {
      d.row_position = static_cast<uint16_t>(std::min<uint32_t>(position - total, 0xFFFF));
      return;
    }
  }
#endif
  if (position != 0 && !part) std::memset(scratch, d.current, std::min(position, stored));
  bool idle = false;
  uint32_t before = position;
#if __STDC_HOSTED__
  if (!RowSteps<kStale>(s, d, scratch, position, total, stored, before, idle))
    StaleSteps(s, d, scratch, position, total, stored, before, idle);
#else
  RowSteps<false>(s, d, scratch, position, total, stored, before, idle);
#endif
  if (position != before) d.moved_in_pass = true;
  if (stored != 0 && position >= stored) std::memcpy(d.row, scratch, kRowBytes);   // the usual whole row
  else if (stored != 0) CopyShortRow(d.row, scratch, position);
  if (d.source_is_memory || !d.read_failed_in_row) {
    // What the last run wrote past the row's end goes into the next row (at most 62 bytes).
    position = position >= total ? position - total : 0;
  } else {
    *d.result = kPcxReadFailed;
  }
  d.row_position = static_cast<uint16_t>(std::min<uint32_t>(position, 0xFFFF));
}

#if __STDC_HOSTED__
[[gnu::noinline]] void StaleRowDecode(Saver& s, PcxDecoder& d, uint32_t total, uint32_t& rows) {
  DecodeRow<true>(s, d, total, rows);
}
#endif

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
#if __STDC_HOSTED__
  g_cycling = nullptr;   // a new buffer to lay out, once it is read round again
  g_pass_stored = g_next_stored = {};
  g_stale_bytes.owner = nullptr;
  g_passes.owner = nullptr;
  g_passes.round_owner = nullptr;
#endif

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
      uint32_t rows = 1;   // rows decoded in this step
#if __STDC_HOSTED__
      if (Cycling(d)) {
        g_rows_left = static_cast<uint32_t>(last - y + 1);
        g_rows_inside = inside ? static_cast<uint32_t>(std::min<int32_t>(last + 1, kRows) - y) : 0;
        g_rows_dropped = inside ? 0 : static_cast<uint32_t>((y < 0 ? std::min<int32_t>(last, -1) : last) - y + 1);
        StaleRowDecode(s, d, total, rows);
      } else {
        DecodeRow<false>(s, d, total, rows);
      }
#else
      DecodeRow<false>(s, d, total, rows);
#endif
      if (inside) stored += kRowBytes * std::min<uint32_t>(rows, static_cast<uint32_t>(kRows - y));
      y += static_cast<int32_t>(rows - 1);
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
