// Writes the fuzz corpora our own code can make, one folder per target kind
// under ROOT: files from the FLIC writer with every chunk kind, the chunks of
// those files one per file for the chunk decoders, the decoders' test pictures,
// settings files, and hostile cases (truncated, sizes that lie, huge counts,
// bad chunk types). tests/fuzz/make-corpus runs it and adds the pictures made
// by ImageMagick and the sample media.
//   fuzz_write_corpus ROOT [SAMPLE.FLI ...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "art/logo.h"
#include "formats/fli/fli_rig.h"
#include "formats/pcx/pcx_fixture.h"
#include "fuzz/fli/fli_seeds.h"
#include "fuzz/pcx/pcx_seeds.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using fli_rig::ChunkOf;
using fli_rig::FramePalette;
using fli_rig::FramePalette8;
using fli_rig::MakeFrame;
using flicwrite::PaletteChunk;
using flicwrite::PixelChunk;

// Set by main before the first Write, which puts its folders below it.
fs::path g_root;
int g_written = 0;

// Creates the folder when needed. A name used twice in one folder replaces the earlier file but
// still counts in g_written.
void Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(g_root / folder);
  std::ofstream(g_root / folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ++g_written;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads n bytes, low byte first. Bytes past the end count as 0, so a truncated file can be asked
// for any header field.
uint32_t Le(const Bytes& v, size_t at, int n) {
  uint32_t x = 0;
  for (int i = n - 1; i >= 0; --i) x = (x << 8) | (at + static_cast<size_t>(i) < v.size() ? v[at + i] : 0);
  return x;
}

// The counterpart of Le for patching a field in place; bytes that would fall past the end are
// dropped and the size stays.
void PutLe(Bytes& v, size_t at, uint32_t x, int n) {
  for (int i = 0; i < n && at + static_cast<size_t>(i) < v.size(); ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

Bytes Cut(const Bytes& v, size_t n) { return Bytes(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size()))); }

// Every chunk of a FLIC file the way the player walks it: (type, data).
std::vector<std::pair<uint16_t, Bytes>> ChunksOf(const Bytes& file) {
  std::vector<std::pair<uint16_t, Bytes>> out;
  // An FLC file names the offset of its first frame at 80; otherwise the frames follow the fixed
  // header.
  size_t at = Le(file, 4, 2) == flicwrite::kFlcMagic ? Le(file, 80, 4) : flicwrite::kHeaderSize;
  // The next frame is looked for where the last chunk ended, not where the frame's own size field
  // points.
  while (at + 16 <= file.size() && Le(file, at + 4, 2) == flicwrite::kFrameMagic) {
    uint32_t count = Le(file, at + 6, 2);
    at += 16;
    while (count-- > 0 && at + 6 <= file.size()) {
      const uint32_t size = Le(file, at, 4);
      // The size includes the chunk's 6-byte header, so 10 means 4 bytes of data. A smaller size
      // than 6, or one past the end, stops the walk, and the chunks found so far are kept.
      if (size < 6 || at + size > file.size()) return out;
      out.emplace_back(static_cast<uint16_t>(Le(file, at + 4, 2)),
                       Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 6), file.begin() + static_cast<std::ptrdiff_t>(at + size)));
      at += size;
    }
  }
  return out;
}

// Also the filter for Add: a type without a folder here, such as the black chunk, is dropped.
const std::map<uint16_t, std::string> kChunkFolders = {
    {kChunkColor256, "fli-color256"}, {kChunkDeltaFlc, "fli-delta-flc"}, {kChunkColor64, "fli-color64"},
    {kChunkDeltaFli, "fli-delta-fli"}, {kChunkByteRun, "fli-byte-run"},  {kChunkFliCopy, "fli-copy"}};

// Chunk data for the chunk decoders, at most a few of each size class per type.
struct ChunkCorpus {
  // The data already written for each type, to leave out duplicates.
  std::map<uint16_t, std::set<Bytes>> kept;
  // How many unnamed chunks each size class of a type has had.
  std::map<uint16_t, std::map<size_t, int>> per_class;
  void Add(uint16_t type, const Bytes& data, const std::string& name = "") {
    // Duplicates are dropped even when they come with a name, so a named case whose bytes are
    // already kept gets no file of its own.
    if (kChunkFolders.count(type) == 0 || kept[type].count(data) != 0) return;
    size_t size_class = 0;
    // The class grows by one for each factor of four: 0 bytes is class 0, 1 to 3 class 1, 4 to 15
    // class 2, and 100 bytes class 4.
    for (size_t n = data.size(); n != 0; n >>= 2) ++size_class;
    // Three unnamed chunks per class are enough to keep the corpus small. Named ones pass the
    // limit and do not use it up.
    if (name.empty() && per_class[type][size_class]++ >= 3) return;
    kept[type].insert(data);
    // The number is the count after the insertion, so it does not repeat within a type: the fourth
    // chunk kept becomes writer-4 if it has no name.
    Write(kChunkFolders.at(type), name.empty() ? "writer-" + std::to_string(kept[type].size()) : name, data);
  }
  void AddFile(const Bytes& file) {
    for (const auto& [type, data] : ChunksOf(file)) Add(type, data);
  }
};

// Bands of colour with a block that moves and pixels that change here and
// there: runs, skips and literals in every delta, in a small file.
Bytes Scene(int k) {
  Bytes p(flicwrite::kPixels);
  // The bands take the values 16 to 95, which keeps them apart from the block's 200 to 207.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(16 + y / 10 + (x / 80) * 20);
  // With k = 2 the block covers rows 48 to 71 and columns 92 to 131.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) p[static_cast<size_t>((30 + y + k * 9) * 320 + 50 + x + k * 21)] = static_cast<uint8_t>(200 + (x ^ y) % 8);
  // In every seventh row, single pixels 97 columns apart, starting at a column that shifts with k,
  // so that a delta gets short changes between long skips.
  for (int y = 0; y < 200; y += 7)
    for (int x = (k * 13 + y) % 320; x < 320; x += 97) p[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(k * 31 + y);
  p[319] = p[63999] = static_cast<uint8_t>(k + 1);   // both ends of the screen
  return p;
}

// --- FLIC files from the writer ---------------------------------------------------------

void WriterFiles(ChunkCorpus& chunks) {
  struct Kind {
    const char* name;
    flicwrite::Format format;
    PixelChunk pixels;
    PaletteChunk palette;
  };
  const Kind kinds[] = {
      {"fli-byte-run-color64", flicwrite::Format::Fli, PixelChunk::ByteRun, PaletteChunk::Color64},
      {"fli-delta-fli-color256", flicwrite::Format::Fli, PixelChunk::DeltaFli, PaletteChunk::Color256},
      {"fli-delta-flc", flicwrite::Format::Fli, PixelChunk::DeltaFlc, PaletteChunk::Auto},
      {"fli-copy", flicwrite::Format::Fli, PixelChunk::FliCopy, PaletteChunk::Auto},
      {"flc-delta-flc-color256", flicwrite::Format::Flc, PixelChunk::DeltaFlc, PaletteChunk::Color256},
      {"flc-delta-fli-color64", flicwrite::Format::Flc, PixelChunk::DeltaFli, PaletteChunk::Color64},
      {"flc-byte-run", flicwrite::Format::Flc, PixelChunk::ByteRun, PaletteChunk::Auto},
      {"flc-auto", flicwrite::Format::Flc, PixelChunk::Auto, PaletteChunk::Auto},
  };
  for (const auto& kind : kinds) {
    flicwrite::Animation a;
    a.format = kind.format;
    // FLI counts speed in 1/70 s and FLC in milliseconds, so 3 and 40 both come to about 40 ms a
    // frame.
    a.speed = kind.format == flicwrite::Format::Fli ? 3 : 40;
    const bool delta = kind.pixels == PixelChunk::DeltaFli || kind.pixels == PixelChunk::DeltaFlc;
    // A raw copy takes 64000 bytes a frame, so one frame has to do.
    const int frames = kind.pixels == PixelChunk::FliCopy ? 1 : 3;
    for (int k = 0; k < frames; ++k) {
      // A delta needs an earlier picture to change, so the first frame is a full one.
      const PixelChunk pixels = delta && k == 0 ? PixelChunk::ByteRun : kind.pixels;
      a.frames.push_back(MakeFrame(Scene(k), FramePalette(k), pixels, k == 0 ? PaletteChunk::Auto : kind.palette));
    }
    // The ring frame leads from the last picture back to the first, and so can be a delta as well.
    a.ring_pixel_chunk = delta ? kind.pixels : PixelChunk::Auto;
    std::string error;
    const auto file = flicwrite::Write(a, &error);
    // A combination the writer refuses ends the program, so that the corpus does not silently lack
    // it.
    if (!file) {
      std::fprintf(stderr, "fuzz_write_corpus: %s: %s\n", kind.name, error.c_str());
      std::exit(1);
    }
    Write("fli", std::string("writer-") + kind.name + (kind.format == flicwrite::Format::Fli ? ".fli" : ".flc"), *file);
    chunks.AddFile(*file);
  }
  // A black frame, and a frame with no chunks that only takes its place in time.
  flicwrite::Animation black;
  // The second picture must be all zero for a black chunk to describe it. The third repeats that
  // picture and its palette, so a frame without chunks is still correct.
  black.frames = {MakeFrame(Scene(1), FramePalette(1), PixelChunk::ByteRun, PaletteChunk::Auto),
                  MakeFrame(Bytes(flicwrite::kPixels, 0), FramePalette(1), PixelChunk::Black, PaletteChunk::Auto),
                  MakeFrame(Bytes(flicwrite::kPixels, 0), FramePalette(1), PixelChunk::None, PaletteChunk::None)};
  Write("fli", "writer-black-and-empty.fli", *flicwrite::Write(black));

  const auto seeds = FliSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    Write("fli", "seed-" + std::to_string(i) + ".fli", seeds[i]);
    chunks.AddFile(seeds[i]);
  }
}

// --- chunks made directly, and hostile ones ---------------------------------------------

void DirectChunks(ChunkCorpus& c) {
  const Bytes zero(flicwrite::kPixels, 0);
  const Bytes a = Scene(0), b = Scene(1);
  // Differs from a in row 199 alone, so the delta has to skip 199 rows before its first change.
  Bytes stripe = a;
  for (int x = 0; x < 320; ++x) stripe[static_cast<size_t>(199 * 320 + x)] = static_cast<uint8_t>(x);
  c.Add(kChunkByteRun, flicwrite::EncodeByteRun(zero), "encoded-black");
  c.Add(kChunkByteRun, flicwrite::EncodeByteRun(a), "encoded-scene");
  c.Add(kChunkDeltaFli, flicwrite::EncodeDeltaFli(a, b), "encoded-scene");
  c.Add(kChunkDeltaFli, flicwrite::EncodeDeltaFli(a, stripe), "encoded-last-row");
  c.Add(kChunkDeltaFli, flicwrite::EncodeDeltaFli(a, a), "encoded-unchanged");
  c.Add(kChunkDeltaFlc, flicwrite::EncodeDeltaFlc(a, b), "encoded-scene");
  c.Add(kChunkDeltaFlc, flicwrite::EncodeDeltaFlc(a, stripe), "encoded-last-row");
  Bytes odd = a;   // the last pixel of a row changed alone: the low-byte word
  // The xor changes the pixel whatever its value, so each third row is sure to need the update.
  for (int y = 0; y < 200; y += 3) odd[static_cast<size_t>(y * 320 + 319)] ^= 0x55;
  c.Add(kChunkDeltaFlc, flicwrite::EncodeDeltaFlc(a, odd), "encoded-last-pixel");
  const auto p6 = FramePalette(3), p8 = FramePalette8(3);
  // An empty previous palette makes the encoder write all the registers.
  c.Add(kChunkColor64, flicwrite::EncodePalette({}, p6), "encoded-all");
  c.Add(kChunkColor256, flicwrite::EncodePalette({}, p8), "encoded-all");
  auto q6 = p6;
  // Bytes 0, 400 and 767 belong to registers 0, 133 and 255, so the encoder has to skip between
  // them and reach both ends. Flipping the lowest bit keeps the values within 6 bits.
  q6[0] ^= 1;
  q6[767] ^= 1;
  q6[400] ^= 1;
  c.Add(kChunkColor64, flicwrite::EncodePalette(p6, q6), "encoded-three-registers");
  c.Add(kChunkFliCopy, a, "encoded-scene");

  // Hostile: counts far beyond the data, runs past the row and the screen.
  c.Add(kChunkColor64, {0xFF, 0xFF, 0, 0, 1, 2, 3}, "hostile-huge-packet-count");
  // The first of two packets skips 250 registers, and its count 0 stands for 256 colours, 768
  // bytes, of which three are there.
  c.Add(kChunkColor256, {2, 0, 250, 0, 9, 9, 9}, "hostile-count-256-truncated");
  // The first packet skips 255 registers and sets two, so its second colour falls past the last
  // register.
  c.Add(kChunkColor64, {3, 0, 255, 2, 1, 1, 1, 2, 2, 2, 255, 1, 3, 3, 3, 0, 1, 4, 4, 4}, "hostile-index-wraps");
  c.Add(kChunkColor256, {}, "hostile-empty");
  Bytes runs;
  // One line takes 511 bytes and describes 32385 pixels. All 200 lines would be 102200 bytes, so
  // the cut at 65535 falls inside the 129th.
  for (int line = 0; line < 200; ++line) {
    runs.push_back(255);   // 255 packets of 127 bytes: far past every row
    for (int k = 0; k < 255; ++k) runs.insert(runs.end(), {127, static_cast<uint8_t>(line)});
  }
  c.Add(kChunkByteRun, Cut(runs, 65535), "hostile-runs-past-rows");
  // Three packets are announced. 0x80 is -128 as a signed byte, so 128 literal pixels follow; 0x81
  // then asks for 127 more, but two bytes remain.
  Bytes literals = {3, 0x80};
  literals.insert(literals.end(), 128, 7);
  literals.insert(literals.end(), {0x81, 1, 0});
  c.Add(kChunkByteRun, literals, "hostile-literals-past-row");
  c.Add(kChunkByteRun, {10, 5}, "hostile-truncated");
  // Starts at row 199 with 65535 lines. The packet skips 250 columns and asks for 127 literals,
  // ending at 377 in a row of 320, with three bytes of data left.
  c.Add(kChunkDeltaFli, {199, 0, 0xFF, 0xFF, 1, 250, 127, 1, 2, 3}, "hostile-last-row-huge-line-count");
  c.Add(kChunkDeltaFli, {0xFF, 0xFF, 1, 0, 1, 0, 1, 9}, "hostile-first-line-beyond");
  // Each packet skips 255 columns. The first run of 127 already ends at 382, and the second begins
  // at 637.
  c.Add(kChunkDeltaFli, {0, 0, 1, 0, 3, 255, 0x81, 4, 255, 0x81, 5, 255, 127, 6}, "hostile-skips-past-row");
  c.Add(kChunkDeltaFli, {0, 0, 0, 0, 1, 0, 5, 1}, "hostile-zero-lines");
  // 0xC000 is -16384 as a signed word, a skip of 16384 lines, while the screen has 200.
  c.Add(kChunkDeltaFlc, {0xFF, 0xFF, 0x00, 0xC0, 1, 0, 0, 1, 7, 7}, "hostile-skip-beyond-screen");
  // The top bits 10 in 0x8055 make 0x55 the last pixel of the line.
  c.Add(kChunkDeltaFlc, {2, 0, 0x55, 0x80, 0xFF, 0xFF, 200, 127, 1, 2}, "hostile-last-pixel-huge-count");
  // Counts are in words here: a skip of 255 and a run of 128 words end at byte 511 of the row. The
  // second packet wants 254 literal bytes and has one.
  c.Add(kChunkDeltaFlc, {1, 0, 2, 0, 255, 0x80, 9, 9, 255, 127, 1}, "hostile-word-runs-past-row");
  // 0xFF38 is -200, so from row 0 the skip lands on row 200, the first one below the screen.
  c.Add(kChunkDeltaFlc, {1, 0, 0x38, 0xFF, 1, 0, 0, 0, 5, 5}, "hostile-skip-to-last-row");
  c.Add(kChunkDeltaFlc, {1, 0, 1, 0, 0, 0, 1, 2}, "hostile-zero-size-packet");
  c.Add(kChunkFliCopy, Cut(a, 100), "hostile-short");
  Bytes big = a;
  // 1535 bytes more than the screen holds.
  big.resize(65535, 0xEE);
  c.Add(kChunkFliCopy, big, "hostile-longer-than-screen");
}

// --- whole FLIC files that lie ------------------------------------------------------------

void HostileFli() {
  flicwrite::Animation small;
  small.speed = 1;
  small.frames = {MakeFrame(Scene(0), FramePalette(0), PixelChunk::ByteRun, PaletteChunk::Color64),
                  MakeFrame(Scene(1), FramePalette(1), PixelChunk::DeltaFli, PaletteChunk::Auto)};
  // The cases below start from this valid file or from flc and mostly spoil one field, so that the
  // player gets as far as that field before it meets the lie.
  const Bytes good = *flicwrite::Write(small);
  small.format = flicwrite::Format::Flc;
  small.speed = 10;
  const Bytes flc = *flicwrite::Write(small);
  Write("fli", "hostile-header-only.fli", Cut(good, 128));
  Write("fli", "hostile-short-header.fli", Cut(good, 20));
  // The file header, the first frame's header and 300 bytes of its chunks.
  Write("fli", "hostile-cut-in-frame.fli", Cut(good, 128 + 16 + 300));
  Write("fli", "hostile-no-ring-frame.fli", fli_rig::MarkedFli(2, 1, 9, false));
  Bytes v = good;
  PutLe(v, 6, 0xFFFF, 2);
  Write("fli", "hostile-frame-count-huge.fli", v);
  v = good;
  // Width and height stand at 8 and 10.
  PutLe(v, 8, 640, 2);
  PutLe(v, 10, 480, 2);
  Write("fli", "hostile-640x480.fli", v);
  v = good;
  PutLe(v, 12, 16, 2);
  Write("fli", "hostile-depth-16.fli", v);
  v = good;
  // One more than the frame magic 0xF1FA.
  PutLe(v, 128 + 4, 0xF1FB, 2);
  Write("fli", "hostile-bad-frame-magic.fli", v);
  v = good;
  PutLe(v, 128 + 6, 0xFFFF, 2);
  Write("fli", "hostile-chunk-count-huge.fli", v);
  // 0 and 5 are less than the chunk header itself. 65542 leaves 65536 bytes of data, one more than
  // 16 bits can count.
  for (const auto& [name, size] : std::vector<std::pair<std::string, uint32_t>>{
           {"zero", 0}, {"five", 5}, {"over-buffer", 65542}, {"huge", 0xFFFFFFFF}}) {
    v = good;
    // The first chunk begins after the 128-byte file header and the 16-byte frame header: its size
    // is at 144 and its type at 148.
    PutLe(v, 128 + 16, size, 4);
    Write("fli", "hostile-chunk-size-" + name + ".fli", v);
  }
  v = good;
  PutLe(v, 128 + 16 + 4, 18, 2);   // a postage stamp where the palette was
  Write("fli", "hostile-postage-stamp.fli", v);
  v = good;
  PutLe(v, 128 + 16 + 4, 0xFFFF, 2);
  Write("fli", "hostile-chunk-type-unknown.fli", v);
  // A copy chunk whose size field leaves out its header.
  flicwrite::Header h;
  h.frames = 1;
  Bytes picture = Scene(2);
  flicwrite::Chunk copy = ChunkOf(kChunkFliCopy, picture);
  // A full size would be 64006, the 64000 pixels and the 6-byte header.
  copy.size_field = 64004;
  // Two frames for a frame count of 1: the second stands in the place of the ring frame.
  Write("fli", "hostile-copy-size-64004.fli", flicwrite::Assemble(h, {flicwrite::RawFrame{{copy}}, flicwrite::RawFrame{{copy}}}));
  v = flc;
  // Adding the 16 bytes of a frame header to this offset gives 0 in 32-bit arithmetic, so a bounds
  // check done that way would pass.
  PutLe(v, 80, 0xFFFFFFF0u, 4);
  Write("fli", "hostile-flc-first-frame-beyond.flc", v);
  v = flc;
  // The field at 84 is the offset of the second frame, used for looping; 3 points into the file
  // header.
  PutLe(v, 84, 3, 4);
  Write("fli", "hostile-flc-loop-offset-lies.flc", v);
  v = flc;
  // The walk then takes the file header for a frame.
  PutLe(v, 80, 0, 4);
  Write("fli", "hostile-flc-first-frame-zero.flc", v);
  v = good;
  PutLe(v, 4, 0x1234, 2);
  Write("fli", "hostile-not-flic.fli", v);
}

// --- PCX ---------------------------------------------------------------------------------

void Pcx() {
  using namespace pcxtest;
  const auto seeds = PcxSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) Write("pcx", "seed-" + std::to_string(i) + ".pcx", seeds[i]);
  const Bytes logo(kLogoPcx, kLogoPcx + kLogoPcxSize);
  // The lengths close in on the 128-byte header: one byte short of it, the header alone, and one
  // byte of pixel data.
  for (size_t n : {0, 1, 64, 127, 128, 129, 900, 5000}) Write("pcx", "hostile-logo-cut-" + std::to_string(n) + ".pcx", Cut(logo, n));
  Bytes v = logo;
  // The trailer is one marker byte and 768 palette bytes.
  v.resize(logo.size() - 769);   // the pixels without the palette trailer
  Write("pcx", "hostile-logo-no-trailer.pcx", v);
  // The PCX limits are inclusive, so a width of 320 gives xmax 319.
  auto picture = [](uint16_t w, uint16_t h) {
    Header hd;
    hd.xmax = static_cast<int16_t>(w - 1);
    hd.ymax = static_cast<int16_t>(h - 1);
    hd.bytes_per_line = w;
    return hd;
  };
  const auto palette = TestPalette(5);
  Header hd = picture(320, 200);
  hd.bytes_per_line = 0;
  Write("pcx", "hostile-bytes-per-line-0.pcx", Build(hd, {0xC5, 1, 2, 3}, palette));
  hd = picture(320, 200);
  hd.bytes_per_line = 0xFFFF;
  Write("pcx", "hostile-bytes-per-line-65535.pcx", Build(hd, Bytes(2000, 0xFF), palette));
  hd = picture(320, 200);
  // From -32768 to 32767 are 65536 rows, a height that becomes 0 in 16 bits.
  hd.ymin = -32768;
  hd.ymax = 32767;
  Write("pcx", "hostile-rows-full-range.pcx", Build(hd, Bytes(3000, 0xFF), palette));
  // Only rows 190 to 199 of this range are on the screen.
  hd.ymin = 190;
  hd.ymax = 32767;
  Write("pcx", "hostile-rows-past-bottom.pcx", Build(hd, Bytes(3000, 0xFE), palette));
  // The height works out as 10 - 100 + 1 = -89.
  hd.ymin = 100;
  hd.ymax = 10;
  Write("pcx", "hostile-ymax-below-ymin.pcx", Build(hd, {0xC1, 1}, palette));
  hd = picture(320, 200);
  hd.planes = 0;
  Write("pcx", "hostile-planes-0.pcx", Build(hd, {0xC1, 1}));
  hd.planes = 255;
  Write("pcx", "hostile-planes-255.pcx", Build(hd, {0xC1, 1}));
  hd = picture(320, 200);
  hd.bits = 0;
  Write("pcx", "hostile-bits-0.pcx", Build(hd, {0xC1, 1}));
  hd.bits = 255;
  Write("pcx", "hostile-bits-255.pcx", Build(hd, {0xC1, 1}));
  hd = picture(320, 200);
  hd.encoding = 0;
  Write("pcx", "hostile-encoding-0.pcx", Build(hd, {1, 2}));
  hd = picture(320, 200);
  hd.manufacturer = 11;
  Write("pcx", "hostile-manufacturer-11.pcx", Build(hd, {1, 2}));
  hd = picture(320, 200);
  // A run byte of 0xC0 has length 0, so the data is used up without giving a pixel.
  Write("pcx", "hostile-only-count-0-runs.pcx", Build(hd, Bytes(5000, 0xC0)));
  Bytes zero_runs;   // mostly count-0 runs with a few literals, cut short
  for (int i = 0; i < 3000; ++i) {
    zero_runs.insert(zero_runs.end(), {0xC0, 0x07});
    if (i % 100 == 0) zero_runs.push_back(0x21);
  }
  hd.version = 3;
  Write("pcx", "hostile-count-0-runs-truncated-v3.pcx", Build(hd, zero_runs));
  hd.version = 5;
  // The byte 769 from the end is 12 here, the value of the palette marker, though no palette was
  // passed.
  Write("pcx", "hostile-marker-inside-data.pcx", Build(hd, Bytes(800, 12)));
  // With the 128-byte header the file comes to 65535 bytes.
  Write("pcx", "hostile-max-runs.pcx", Build(hd, Bytes(65535 - 128, 0xFF)));
  // The last byte announces a run of 63, but its value is missing.
  Write("pcx", "hostile-run-marker-last.pcx", Build(hd, {0x01, 0xFF}));
  // The palette is there, but its marker is 13 instead of 12.
  Write("pcx", "hostile-trailer-marker-wrong.pcx", Build(picture(16, 8), EncodeRows(Bytes(128, 3), 16, 8, 16), palette, 13));
}

// --- settings files ------------------------------------------------------------------------

void Settings() {
  const auto seeds = SettingsSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) Write("settings", "seed-" + std::to_string(i) + ".ini", seeds[i]);
  Write("settings", "modules.ini", Text("FLI|ScreenSaver|\r\n[ScreenSaver]\r\nFLI=MVXLOGO.FLI\r\nPCX=MVXLOGO.PCX\r\n"));
  Write("settings", "quotes.ini",
        Text("PCX|[screensaver]|\r\n[ScreenSaver]\r\nPCX=\"\"\r\nFLI=\"\r\nPCX=\"a\"b\"\r\n [ ScreenSaver ]\r\nFLI = x = y\r\n"));
  // The key stands before any section, in a comment, in another section and in the second section
  // of the same name; only that last one belongs to ScreenSaver.
  Write("settings", "sections-twice.ini",
        Text("FLI|ScreenSaver|\r\nFLI=before\r\n[ScreenSaver]\r\n;FLI=comment\r\n[Other]\r\nFLI=other\r\n[ScreenSaver]\r\nFLI=second\r\n"));
  Write("settings", "lf-only.ini", Text("FLI|ScreenSaver|\n[ScreenSaver]\nFLI=one\nPCX=two\n"));
  Write("settings", "cr-only.ini", Text("FLI|ScreenSaver|\r[ScreenSaver]\rFLI=one\r\r\r"));
  // The value is longer than the 255 characters a length byte can express.
  Write("settings", "hostile-long-lines.ini",
        Text("FLI|ScreenSaver|\r\n[ScreenSaver]\r\nFLI=" + std::string(600, 'L') + "\r\n" + std::string(256, '=') + "\r\n"));
  // 0x1A is the DOS end-of-file mark, and the key stands behind it.
  Write("settings", "hostile-eof-mark.ini", Text("FLI|ScreenSaver|\r\n[ScreenSaver]\x1A\r\nFLI=hidden\r\n"));
  Write("settings", "hostile-blanks-and-nul.ini",
        Text(std::string("\x01\x02 FLI \x1F|ScreenSaver|\r\n[ScreenSaver]\r\n \t\x01 FLI\x00 = \x7F val \x20\r\n", 43)));
  std::string many = "FLI|ScreenSaver|\r\n[ScreenSaver]\r\n";
  // The key that is asked for comes after 3000 others, so it is found only if the reader had room
  // for the whole list.
  for (int i = 0; i < 3000; ++i) many += "K" + std::to_string(i) + "=v\r\n";
  many += "FLI=last\r\n";
  Write("settings", "hostile-many-lines.ini", Text(many));
  Write("settings", "hostile-empty-lines.ini", Text(std::string(4000, '\r')));
  Write("settings", "empty.ini", {});
  Bytes binary(512);
  // 37 is odd, so the 512 bytes run through all 256 values twice, line ends and 0x1A included.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 37);
  Write("settings", "hostile-binary.ini", binary);
}

// A file that cannot be opened gives no bytes, and ChunksOf then finds no chunks in it.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_write_corpus ROOT [SAMPLE.FLI ...]\n");
    return 2;
  }
  g_root = argv[1];
  ChunkCorpus chunks;
  // Order decides which chunks are kept: the writer's files fill the size classes first and the
  // samples take the places left. The direct chunks have names, so they can come last without
  // being crowded out.
  WriterFiles(chunks);
  for (int i = 2; i < argc; ++i) chunks.AddFile(ReadFile(argv[i]));   // the sample media's chunks
  DirectChunks(chunks);
  HostileFli();
  Pcx();
  Settings();
  std::printf("fuzz_write_corpus: %d files under %s\n", g_written, g_root.string().c_str());
  return 0;
}
