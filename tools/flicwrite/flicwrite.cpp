/*
 * Turns an animation of 320x200 palette pictures into the bytes of an FLI or FLC file. Save calls
 * Write, which checks the animation and has MakeFrame build the chunks of each frame from its
 * difference to the one before, then those of a ring frame leading from the last picture back to
 * the first. Assemble lays the chunks out behind the header and fills in sizes and offsets once
 * they are known. The pixel encoders share one scheme: a row is split into Packet records, which
 * are then written with the signs and units of the chunk type. Failures travel up as a text in an
 * optional error string.
 */
#include "tools/flicwrite/flicwrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flicwrite {

namespace {

// Writes the low byte first by shifting, so the result does not depend on the byte order of the
// host.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// Overwrites bytes that must already be there; callers append a placeholder first and fill it in
// when the value is known.
void Poke16(std::vector<uint8_t>& out, std::size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Poke32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  Poke16(out, at, static_cast<uint16_t>(v & 0xFFFF));
  Poke16(out, at + 2, static_cast<uint16_t>(v >> 16));
}

// Packet sizes are signed bytes; 127 is the longest run both signs can carry.
constexpr int kMaxRun = 127;

// Length of the run of equal bytes starting at p[i], at most `limit`.
int RunLength(const uint8_t* p, int i, int end, int limit) {
  // p[i] itself counts, so i must be below end. The result is at least 1, which keeps SplitPackets
  // moving forward.
  int n = 1;
  while (i + n < end && n < limit && p[i + n] == p[i]) ++n;
  return n;
}

// One packet of a line, before it is written in its chunk's own sign convention.
struct Packet {
  // SplitPackets leaves this at 0; the delta line functions then set it on the first packet of a
  // changed stretch.
  int skip = 0;       // pixels (or, for SS2, bytes) skipped before it
  bool repeat = false;
  // Zero occurs only in LC lines, for a packet that carries nothing but a skip.
  int count = 0;      // pixels (SS2: words)
  int start = 0;      // index of its first pixel (SS2: word) in the target row
};

// Splits [begin, end) into literal and repeat packets; run(i) is the length of
// the run of equal units (pixels, or SS2's words) from i. A run becomes a repeat
// packet when it is at least `min_run` long, or `min_run_fresh` long when no
// literal is open (then it saves the literal's header).
template <class RunAt>
void SplitPackets(int begin, int end, int min_run, int min_run_fresh, RunAt run_at, std::vector<Packet>& out) {
  int i = begin;
  // -1 means that no literal is open.
  int literal_start = -1;
  // Emits the open literal up to `at` in pieces of at most 127 units, so 300 pixels become 127,
  // 127 and 46. Does nothing when none is open.
  auto close_literal = [&](int at) {
    while (literal_start >= 0 && literal_start < at) {
      int n = std::min(at - literal_start, kMaxRun);
      out.push_back({0, false, n, literal_start});
      literal_start += n;
    }
    literal_start = -1;
  };
  while (i < end) {
    const int run = run_at(i);
    const bool open = literal_start >= 0;
    // With limits 4 and 2, the pixels 1 2 2 3 stay one literal, because the pair comes while the
    // literal from 1 is open. The pixels 2 2 3 become a repeat of two and a literal of one.
    if (run >= min_run || (!open && run >= min_run_fresh)) {
      close_literal(i);
      out.push_back({0, true, run, i});
    } else if (!open) {
      literal_start = i;
    }
    // A run too short for a repeat is passed over whole and so becomes part of the open literal.
    i += run;
  }
  // Without this a literal reaching the end of the stretch would be lost.
  close_literal(end);
}

void SplitRuns(const uint8_t* row, int begin, int end, int min_run, int min_run_fresh,
               std::vector<Packet>& out) {
  // The cap splits long runs: 320 equal pixels come out as repeats of 127, 127 and 66.
  SplitPackets(begin, end, min_run, min_run_fresh, [&](int i) { return RunLength(row, i, end, kMaxRun); }, out);
}

// SS2 packets count 16-bit words (pairs of pixels). A repeat packet costs 4
// bytes, a literal 2 per word; in the middle of a literal a repeat also costs
// the header of the literal that follows it.
void SplitWordRuns(const uint8_t* row, int begin, int end, std::vector<Packet>& out) {
  // Takes a word index, so begin and end of this function count pairs of pixels too.
  auto word = [&](int w) { return static_cast<uint16_t>(row[2 * w] | (row[2 * w + 1] << 8)); };
  auto run_at = [&](int i) {
    int run = 1;
    while (i + run < end && run < kMaxRun && word(i + run) == word(i)) ++run;
    return run;
  };
  // Inside a literal, three equal words cost 6 bytes as they are and also 6 as a repeat with a new
  // header after it; two would cost 4 against 6. With no literal open, two words cost 4 as a
  // repeat against 6 with a literal's header.
  SplitPackets(begin, end, 3, 2, run_at, out);
}

bool RowsEqual(std::span<const uint8_t> a, std::span<const uint8_t> b, int y) {
  return std::memcmp(a.data() + y * kWidth, b.data() + y * kWidth, kWidth) == 0;
}

// LC packets of one line: changed stretches (joined across gaps of up to two unchanged
// pixels, cheaper than a new packet header) with skips between them.
std::vector<Packet> LcLinePackets(const uint8_t* from, const uint8_t* to) {
  std::vector<Packet> packets;
  int x = 0;  // where the decoder stands
  int i = 0;
  while (i < kWidth) {
    while (i < kWidth && from[i] == to[i]) ++i;
    if (i >= kWidth) break;
    int begin = i;
    int end = i + 1;
    while (end < kWidth) {
      if (from[end] != to[end]) {
        ++end;
        continue;
      }
      int gap = 0;
      while (end + gap < kWidth && from[end + gap] == to[end + gap]) ++gap;
      // Changes at columns 10 and 13 are joined, their gap being 2; at 10 and 14 they become two
      // stretches. A gap reaching the end of the row also stops here, so unchanged pixels at the
      // right edge are not written.
      if (end + gap >= kWidth || gap > 2) break;
      end += gap;
    }
    // A skip byte reaches 255 pixels; further, an empty packet carries the rest.
    while (begin - x > 255) {
      // A change starting at column 300 gives one such packet from column 0 and leaves a skip of
      // 45 for the next.
      packets.push_back({255, false, 0, x});
      x += 255;
    }
    // The stretch holds at least one pixel, so SplitRuns adds at least one packet and this index
    // is valid afterwards.
    std::size_t first = packets.size();
    SplitRuns(to, begin, end, 4, 2, packets);
    // Only the first packet needs a skip; the others of the stretch follow it directly.
    packets[first].skip = begin - x;
    x = end;
    i = end;
  }
  return packets;
}

// Writes a packet count, then for each packet a skip byte, a size byte and the data. Two equal
// rows give a single 0 byte, which EncodeDeltaFli relies on for unchanged rows between changed
// ones.
void PutLcLine(std::vector<uint8_t>& out, const uint8_t* from, const uint8_t* to) {
  std::vector<Packet> packets = LcLinePackets(from, to);
  if (packets.size() > 255) {
    // Cannot happen with the joining above, but the count is one byte: fall back on
    // literals over the whole changed stretch.
    int begin = 0;
    while (from[begin] == to[begin]) ++begin;
    int end = kWidth;
    while (from[end - 1] == to[end - 1]) --end;
    packets.clear();
    int x = 0;
    while (begin - x > 255) {
      packets.push_back({255, false, 0, x});
      x += 255;
    }
    for (int s = begin; s < end; s += kMaxRun) {
      // The first literal carries what is left of the skip; the rest join on without one.
      packets.push_back({s == begin ? begin - x : 0, false, std::min(kMaxRun, end - s), s});
    }
  }
  out.push_back(static_cast<uint8_t>(packets.size()));
  for (const Packet& p : packets) {
    out.push_back(static_cast<uint8_t>(p.skip));
    if (p.count == 0) {
      out.push_back(0);
    } else if (p.repeat) {
      // A negative size means repeat here, the reverse of EncodeByteRun: five equal pixels are
      // written as 0xFB and the pixel.
      out.push_back(static_cast<uint8_t>(-p.count));
      out.push_back(to[p.start]);
    } else {
      out.push_back(static_cast<uint8_t>(p.count));
      out.insert(out.end(), to + p.start, to + p.start + p.count);
    }
  }
}

// SS2 packets of one line in words; skips are in bytes.
std::vector<Packet> Ss2LinePackets(const uint8_t* from, const uint8_t* to) {
  constexpr int kWords = kWidth / 2;
  // A word counts as changed when either of its pixels differs, so an unchanged neighbour may be
  // written again with the value it already has.
  auto changed = [&](int w) { return from[2 * w] != to[2 * w] || from[2 * w + 1] != to[2 * w + 1]; };
  std::vector<Packet> packets;
  // Where the decoder stands, in words; only the stored skip is converted to bytes.
  int xw = 0;
  int i = 0;
  while (i < kWords) {
    while (i < kWords && !changed(i)) ++i;
    if (i >= kWords) break;
    int begin = i;
    int end = i + 1;
    while (end < kWords) {
      if (changed(end)) {
        ++end;
        continue;
      }
      int gap = 0;
      while (end + gap < kWords && !changed(end + gap)) ++gap;
      // Carrying one unchanged word along costs 2 bytes, the same as the header of a new packet.
      if (end + gap >= kWords || gap > 1) break;
      end += gap;
    }
    // A skip byte reaches 127 words; a size-0 packet is read differently by different
    // decoders, so the rest is bridged with a one-word literal of the unchanged word.
    while (begin - xw > 127) {
      // With a change at word 150 and the decoder at 0, this skips 127 words, rewrites word 127
      // with its own value and leaves the decoder at 128. The next skip is then 22 words, stored
      // as 44.
      packets.push_back({254, false, 1, xw + 127});
      xw += 128;
    }
    std::size_t first = packets.size();
    SplitWordRuns(to, begin, end, packets);
    // At most 127 words remain after the loop above, so the byte skip is at most 254 and fits.
    packets[first].skip = 2 * (begin - xw);
    xw = end;
    i = end;
  }
  return packets;
}

// The skip counts registers from where the previous packet ended, not from register 0.
void PutPalettePacket(std::vector<uint8_t>& out, int skip, int first, int count,
                      std::span<const uint8_t> to) {
  out.push_back(static_cast<uint8_t>(skip));
  // 256 does not fit the byte, so 0 stands for the full palette.
  out.push_back(static_cast<uint8_t>(count == 256 ? 0 : count));
  out.insert(out.end(), to.begin() + 3 * first, to.begin() + 3 * (first + count));
}

// ---- Write ----------------------------------------------------------------------------

using Palette = std::array<uint8_t, 768>;

// Returns false so that a caller can report and leave in one statement; a null error just drops
// the text.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The palette in the component depth of the chunk type that will carry it.
Palette ChunkComponents(const Palette& in, PaletteDepth depth, ChunkType type) {
  Palette out{};
  for (std::size_t i = 0; i < in.size(); ++i) {
    uint8_t v = in[i];
    if (type == ChunkType::Color64) {
      // Going from 8 to 6 bits drops the two low bits, so 200 and 201 both become 50.
      out[i] = depth == PaletteDepth::Six ? v : static_cast<uint8_t>(v >> 2);
    } else {
      // Repeating the top bits at the bottom spreads 6 bits over the full range: 63 becomes 255
      // and 32 becomes 130, where a plain shift would end at 252.
      out[i] = depth == PaletteDepth::Eight ? v : static_cast<uint8_t>((v << 2) | (v >> 4));
    }
  }
  return out;
}

bool AllZero(std::span<const uint8_t> p) {
  return std::all_of(p.begin(), p.end(), [](uint8_t v) { return v == 0; });
}

const char* PixelChunkName(PixelChunk c) {
  switch (c) {
    case PixelChunk::Auto: return "Auto";
    case PixelChunk::None: return "None";
    case PixelChunk::Black: return "Black";
    case PixelChunk::ByteRun: return "ByteRun";
    case PixelChunk::DeltaFli: return "DeltaFli";
    case PixelChunk::DeltaFlc: return "DeltaFlc";
    case PixelChunk::FliCopy: return "FliCopy";
  }
  return "?";
}

// Builds the chunks of one frame.  `from` is null for the first frame.
bool MakeFrame(const Animation& anim, const Frame* from, const Frame& to, PixelChunk pixel_choice,
               PaletteChunk palette_choice, const std::string& what, RawFrame& frame,
               std::string* error) {
  // Palette.
  bool palette_changed = !from || from->palette != to.palette;
  if (palette_choice == PaletteChunk::None) {
    if (palette_changed) {
      return Fail(error, what + ": palette chunk None, but the palette " +
                             (from ? "changed" : "must be set in the first frame"));
    }
  } else {
    // The type follows the file format unless the frame asks for one of the two explicitly.
    ChunkType type = anim.format == Format::Fli ? ChunkType::Color64 : ChunkType::Color256;
    if (palette_choice == PaletteChunk::Color64) type = ChunkType::Color64;
    if (palette_choice == PaletteChunk::Color256) type = ChunkType::Color256;
    Palette now = ChunkComponents(to.palette, anim.depth, type);
    std::vector<uint8_t> data;
    if (from) {
      // Both palettes are converted before they are compared, so a change that the chunk's depth
      // cannot express yields no packet.
      Palette before = ChunkComponents(from->palette, anim.depth, type);
      data = EncodePalette(before, now);
    } else {
      // An empty old palette makes EncodePalette write all 256 registers, as the first frame
      // needs.
      data = EncodePalette({}, now);
    }
    if (!data.empty()) {
      frame.chunks.push_back({static_cast<uint16_t>(type), std::move(data), std::nullopt});
    } else if (palette_choice != PaletteChunk::Auto) {
      // Forced, nothing changed: a chunk without packets.
      frame.chunks.push_back({static_cast<uint16_t>(type), {0, 0}, std::nullopt});
    }
  }

  // Pixels.
  std::span<const uint8_t> after(to.pixels);
  // False for the first frame, which has nothing before it to equal.
  bool same = from && from->pixels == to.pixels;
  // The delta cases dereference `from`, so they may be reached only with a previous frame: Auto
  // offers them only then, and a forced choice is checked before encoding.
  auto encode = [&](PixelChunk c, std::vector<uint8_t>& data, ChunkType& type) {
    switch (c) {
      case PixelChunk::Black: type = ChunkType::Black; data.clear(); break;
      case PixelChunk::ByteRun: type = ChunkType::ByteRun; data = EncodeByteRun(after); break;
      case PixelChunk::DeltaFli: type = ChunkType::DeltaFli; data = EncodeDeltaFli(from->pixels, after); break;
      case PixelChunk::DeltaFlc: type = ChunkType::DeltaFlc; data = EncodeDeltaFlc(from->pixels, after); break;
      case PixelChunk::FliCopy: type = ChunkType::FliCopy; data.assign(after.begin(), after.end()); break;
      default: break;
    }
  };

  if (pixel_choice == PixelChunk::Auto) {
    // An unchanged picture gets no pixel chunk, so a frame can end up without chunks.
    if (same) return true;
    std::vector<PixelChunk> candidates;
    // Black carries no data, so nothing can be smaller and it wins whenever it is offered.
    if (AllZero(after)) candidates.push_back(PixelChunk::Black);
    if (from) candidates.push_back(anim.format == Format::Fli ? PixelChunk::DeltaFli : PixelChunk::DeltaFlc);
    candidates.push_back(PixelChunk::ByteRun);
    // The raw copy caps the result at one byte per pixel, however badly the other encodings do.
    candidates.push_back(PixelChunk::FliCopy);
    std::vector<uint8_t> best;
    ChunkType best_type = ChunkType::FliCopy;
    bool have = false;
    for (PixelChunk c : candidates) {
      std::vector<uint8_t> data;
      ChunkType type{};
      encode(c, data, type);
      // Strictly smaller, so on a tie the earlier candidate stays.
      if (!have || data.size() < best.size()) {
        best = std::move(data);
        best_type = type;
        have = true;
      }
    }
    frame.chunks.push_back({static_cast<uint16_t>(best_type), std::move(best), std::nullopt});
    return true;
  }

  const std::string name = PixelChunkName(pixel_choice);
  switch (pixel_choice) {
    case PixelChunk::None:
      if (!same) {
        return Fail(error, what + ": pixel chunk None, but the picture " +
                               (from ? "changed" : "must be drawn in the first frame"));
      }
      return true;
    case PixelChunk::Black:
      if (!AllZero(after)) return Fail(error, what + ": pixel chunk Black, but the picture is not all 0");
      break;
    case PixelChunk::DeltaFli:
    case PixelChunk::DeltaFlc:
      if (!from) return Fail(error, what + ": pixel chunk " + name + " has no previous picture");
      break;
    default:
      break;
  }
  std::vector<uint8_t> data;
  ChunkType type{};
  encode(pixel_choice, data, type);
  // A forced type is not weighed against a raw copy and may come out larger than one, hence the
  // check here.
  if (data.size() > kMaxChunkData) {
    return Fail(error, what + ": " + name + " data of " + std::to_string(data.size()) +
                           " bytes do not fit a chunk");
  }
  frame.chunks.push_back({static_cast<uint16_t>(type), std::move(data), std::nullopt});
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeByteRun(std::span<const uint8_t> picture) {
  std::vector<uint8_t> out;
  out.reserve(kPixels / 2);
  std::vector<Packet> packets;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = picture.data() + y * kWidth;
    packets.clear();
    // A repeat costs 2 bytes and reopening the literal 1, so three equal pixels inside a literal
    // break even. With no literal open, a pair costs 2 bytes as a repeat against 3.
    SplitRuns(row, 0, kWidth, 3, 2, packets);
    if (packets.size() > 255) {
      // The packet count is one byte; three literals always fit.
      packets.clear();
      for (int s = 0; s < kWidth; s += kMaxRun) packets.push_back({0, false, std::min(kMaxRun, kWidth - s), s});
    }
    out.push_back(static_cast<uint8_t>(packets.size()));
    for (const Packet& p : packets) {
      if (p.repeat) {
        out.push_back(static_cast<uint8_t>(p.count));
        out.push_back(row[p.start]);
      } else {
        // Literals have the negative size in this chunk type; a count of at most 127 keeps its
        // negation within a signed byte.
        out.push_back(static_cast<uint8_t>(-p.count));
        out.insert(out.end(), row + p.start, row + p.start + p.count);
      }
    }
  }
  return out;
}

// Stores the first changed row and a row count, then each row in that range. If rows 10 and 12
// differ, it writes 10 and 3, and row 11 takes a single 0 byte.
std::vector<uint8_t> EncodeDeltaFli(std::span<const uint8_t> from, std::span<const uint8_t> to) {
  std::vector<uint8_t> out;
  int first = 0;
  while (first < kHeight && RowsEqual(from, to, first)) ++first;
  // Must come before the search for the last row, which relies on at least one row differing to
  // stop.
  if (first == kHeight) {
    Put16(out, 0);
    Put16(out, 0);
    return out;
  }
  int last = kHeight - 1;
  while (RowsEqual(from, to, last)) --last;
  Put16(out, static_cast<uint16_t>(first));
  Put16(out, static_cast<uint16_t>(last - first + 1));
  for (int y = first; y <= last; ++y) {
    PutLcLine(out, from.data() + y * kWidth, to.data() + y * kWidth);
  }
  return out;
}

std::vector<uint8_t> EncodeDeltaFlc(std::span<const uint8_t> from, std::span<const uint8_t> to) {
  std::vector<uint8_t> out;
  Put16(out, 0);  // line count, filled in below
  int lines = 0;
  int pending_skip = 0;
  for (int y = 0; y < kHeight; ++y) {
    if (RowsEqual(from, to, y)) {
      ++pending_skip;
      continue;
    }
    if (pending_skip > 0) {
      // Five unchanged rows are stored as 0xFFFB. Fewer than 200 rows can be pending here, so the
      // top two bits stay set.
      Put16(out, static_cast<uint16_t>(0x10000 - pending_skip));  // top bits 11: skip lines
      pending_skip = 0;
    }
    const uint8_t* row = to.data() + y * kWidth;
    std::vector<Packet> packets = Ss2LinePackets(from.data() + y * kWidth, row);
    // Each packet covers at least one of the 160 words, so the count never reaches the top bits
    // that mark a skip.
    Put16(out, static_cast<uint16_t>(packets.size()));
    for (const Packet& p : packets) {
      out.push_back(static_cast<uint8_t>(p.skip));
      if (p.repeat) {
        out.push_back(static_cast<uint8_t>(-p.count));
        out.push_back(row[2 * p.start]);
        out.push_back(row[2 * p.start + 1]);
      } else {
        out.push_back(static_cast<uint8_t>(p.count));
        out.insert(out.end(), row + 2 * p.start, row + 2 * (p.start + p.count));
      }
    }
    // Only rows with packets are counted. Unchanged rows at the bottom leave no trace, because a
    // skip is written only when a changed row follows.
    ++lines;
  }
  Poke16(out, 0, static_cast<uint16_t>(lines));
  return out;
}

// Writes one packet for each stretch of changed registers. If 3 to 5 and 10 changed, the packets
// are skip 3, count 3 and skip 4, count 1, the second skip counted from register 6.
std::vector<uint8_t> EncodePalette(std::span<const uint8_t> from, std::span<const uint8_t> to) {
  std::vector<uint8_t> out;
  if (from.empty()) {
    Put16(out, 1);
    PutPalettePacket(out, 0, 0, 256, to);
    return out;
  }
  auto changed = [&](int r) { return std::memcmp(from.data() + 3 * r, to.data() + 3 * r, 3) != 0; };
  Put16(out, 0);
  int packets = 0;
  int index = 0;  // the decoder's register index
  int r = 0;
  while (r < 256) {
    if (!changed(r)) {
      ++r;
      continue;
    }
    int end = r + 1;
    while (end < 256 && changed(end)) ++end;
    PutPalettePacket(out, r - index, r, end - r, to);
    ++packets;
    index = end;
    r = end;
  }
  // An empty result tells MakeFrame that nothing changed; an empty `from` never ends here.
  if (packets == 0) return {};
  Poke16(out, 0, static_cast<uint16_t>(packets));
  return out;
}

std::vector<uint8_t> Assemble(const Header& header, const std::vector<RawFrame>& frames) {
  // The header starts as zeros, so fields not set below remain 0.
  std::vector<uint8_t> out(kHeaderSize, 0);
  bool flc = header.format == Format::Flc;
  Poke16(out, 4, flc ? kFlcMagic : kFliMagic);
  Poke16(out, 6, header.frames);
  Poke16(out, 8, header.width);
  Poke16(out, 10, header.height);
  Poke16(out, 12, header.depth);
  if (flc) {
    Poke16(out, 14, 3);  // flags: file written completely
    Poke32(out, 16, header.speed);
    Poke16(out, 38, 6);  // aspect of 320x200 pixels on a 4:3 screen
    Poke16(out, 40, 5);
  } else {
    // The FLI field has 16 bits at the offset where FLC has 32; Write refuses larger speeds
    // beforehand.
    Poke16(out, 16, static_cast<uint16_t>(header.speed));
  }
  std::vector<uint32_t> offsets;
  for (const RawFrame& frame : frames) {
    std::size_t start = out.size();
    offsets.push_back(static_cast<uint32_t>(start));
    // Placeholder for the frame's size, filled in after its chunks are written.
    Put32(out, 0);
    Put16(out, kFrameMagic);
    Put16(out, static_cast<uint16_t>(frame.chunks.size()));
    out.insert(out.end(), 8, 0);
    for (const Chunk& chunk : frame.chunks) {
      std::size_t size = kChunkHeaderSize + chunk.data.size();
      // Chunks are kept to an even length and the stated size includes the padding: 11 bytes with
      // the header become 12.
      bool pad = size % 2 != 0;
      if (pad) ++size;
      // A given size_field changes only the number written; the data and the enclosing frame size
      // still follow the real bytes.
      Put32(out, chunk.size_field.value_or(static_cast<uint32_t>(size)));
      Put16(out, chunk.type);
      out.insert(out.end(), chunk.data.begin(), chunk.data.end());
      if (pad) out.push_back(0);
    }
    Poke32(out, start, static_cast<uint32_t>(out.size() - start));
  }
  Poke32(out, 0, static_cast<uint32_t>(out.size()));
  if (flc) {
    Poke32(out, 80, offsets.size() > 0 ? offsets[0] : 0);
    // For an animation from Write a second frame exists even if it has one picture, because the
    // ring frame follows it.
    Poke32(out, 84, offsets.size() > 1 ? offsets[1] : 0);
  }
  return out;
}

std::optional<std::vector<uint8_t>> Write(const Animation& anim, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::vector<uint8_t>> {
    Fail(error, why);
    return std::nullopt;
  };
  if (anim.frames.empty()) return fail("no frames");
  // The header stores the frame count in 16 bits.
  if (anim.frames.size() > 0xFFFF) return fail("more than 65535 frames");
  if (anim.format == Format::Fli && anim.speed > 0xFFFF) return fail("FLI speed above 65535 jiffies");
  for (std::size_t i = 0; i < anim.frames.size(); ++i) {
    const Frame& f = anim.frames[i];
    std::string what = "frame " + std::to_string(i + 1);
    // The encoders read full rows without looking at the size, so this has to be settled before
    // MakeFrame runs.
    if (f.pixels.size() != kPixels) {
      return fail(what + ": " + std::to_string(f.pixels.size()) + " pixels, not 64000");
    }
    if (anim.depth == PaletteDepth::Six) {
      for (std::size_t c = 0; c < f.palette.size(); ++c) {
        // A 6-bit value goes into a Color64 chunk unchanged, and 64 or more would overflow the
        // byte when widened for Color256.
        if (f.palette[c] > 63) {
          return fail(what + ": 6-bit palette component " + std::to_string(c) + " is " +
                      std::to_string(f.palette[c]));
        }
      }
    }
  }

  // One more than the pictures, for the ring frame at the end.
  std::vector<RawFrame> raw(anim.frames.size() + 1);
  for (std::size_t i = 0; i < anim.frames.size(); ++i) {
    const Frame* from = i == 0 ? nullptr : &anim.frames[i - 1];
    const Frame& to = anim.frames[i];
    if (!MakeFrame(anim, from, to, to.pixel_chunk, to.palette_chunk, "frame " + std::to_string(i + 1),
                   raw[i], error)) {
      return std::nullopt;
    }
  }
  // The ring frame is the difference from the last picture to the first, so a looping player need
  // not redraw the first in full. With a single picture both sides are the same and Auto adds no
  // chunks.
  if (!MakeFrame(anim, &anim.frames.back(), anim.frames.front(), anim.ring_pixel_chunk,
                 anim.ring_palette_chunk, "ring frame", raw.back(), error)) {
    return std::nullopt;
  }

  Header header;
  header.format = anim.format;
  // The ring frame is not included in the count.
  header.frames = static_cast<uint16_t>(anim.frames.size());
  header.speed = anim.speed;
  return Assemble(header, raw);
}

bool Save(const Animation& animation, const std::string& path, std::string* error) {
  // Encoding is finished before the file is opened, so an animation that is refused leaves an
  // existing file as it was.
  std::optional<std::vector<uint8_t>> bytes = Write(animation, error);
  if (!bytes) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Fail(error, path + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
  // fclose stands first so that it runs even after a short write; its result matters because
  // buffered data may fail only when flushed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return Fail(error, path + ": write failed");
  return true;
}

}  // namespace flicwrite
