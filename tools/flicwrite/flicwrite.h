#pragma once
// Writes FLIC animations (FLI, magic AF11h, and FLC, magic AF12h) of 320x200 pixels at
// 8 bits per pixel, the kind the modules play.  Hosted code, for generators and tests.
//
// High level: hand Write() the pictures and palettes of the frames; it emits per frame a
// palette chunk with only the registers that changed, then the smallest pixel chunk (or
// none when the picture did not change), and closes the file with the ring frame, the
// delta from the last frame back to the first.  Every chunk can be forced per frame.
//
// Low level: the Encode* functions and Assemble() build chunks and files byte by byte, for
// test fixtures that need what Write() would never produce (odd headers, missing ring
// frames, unknown chunk types, size fields that lie).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flicwrite {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr std::size_t kPixels = 64000;
inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kFrameHeaderSize = 16;
inline constexpr std::size_t kChunkHeaderSize = 6;
inline constexpr uint16_t kFliMagic = 0xAF11;
inline constexpr uint16_t kFlcMagic = 0xAF12;
inline constexpr uint16_t kFrameMagic = 0xF1FA;
// The players read a chunk's data in one piece into a buffer of this size.
inline constexpr std::size_t kMaxChunkData = 65535;

enum class Format { Fli, Flc };

// Chunk type numbers as they stand in the file.
enum class ChunkType : uint16_t {
  Color256 = 4,   // palette packets, 8-bit components
  DeltaFlc = 7,   // word-oriented line delta (SS2)
  Color64 = 11,   // palette packets, 6-bit components
  DeltaFli = 12,  // byte-oriented line delta (LC)
  Black = 13,     // every pixel 0, no data
  ByteRun = 15,   // whole picture, run-length encoded
  FliCopy = 16,   // whole picture, 64000 raw bytes
};

// How a frame's picture is stored.
enum class PixelChunk {
  Auto,      // the smallest that fits; no chunk at all when nothing changed
  None,      // no pixel chunk (only valid when the picture equals the previous one)
  Black,     // only valid for an all-zero picture
  ByteRun,
  DeltaFli,  // not for the first frame: there is nothing to take the delta from
  DeltaFlc,  // not for the first frame
  FliCopy,
};

// How a frame's palette is stored.
enum class PaletteChunk {
  Auto,      // COLOR_64 in FLI, COLOR_256 in FLC, only when some register changed
  None,      // no palette chunk (only valid when the palette equals the previous one)
  Color64,   // forced type; still only the changed registers (all 256 in the first frame)
  Color256,
};

// Components of the palettes handed in: 6-bit (0..63, the DAC's own) or 8-bit (0..255).
// A 6-bit value v is stored in a COLOR_256 chunk as (v << 2) | (v >> 4), an 8-bit value in
// a COLOR_64 chunk as v >> 2.
enum class PaletteDepth { Six, Eight };

struct Frame {
  std::vector<uint8_t> pixels;        // kPixels bytes, row after row, 320 per row
  std::array<uint8_t, 768> palette{};  // red, green, blue per register 0..255
  PixelChunk pixel_chunk = PixelChunk::Auto;
  PaletteChunk palette_chunk = PaletteChunk::Auto;
};

struct Animation {
  Format format = Format::Fli;
  PaletteDepth depth = PaletteDepth::Six;
  // Frame delay: FLI in 1/70 s (16 bits), FLC in milliseconds (32 bits).
  uint32_t speed = 5;
  std::vector<Frame> frames;  // at least one; the ring frame is made from them
  // Chunks of the ring frame (last picture back to the first).  Auto as for any frame.
  PixelChunk ring_pixel_chunk = PixelChunk::Auto;
  PaletteChunk ring_palette_chunk = PaletteChunk::Auto;
};

// The whole file, or empty with a one-line reason in *error when the animation cannot be
// written (no frames, a picture not kPixels bytes, a 6-bit component above 63, a speed
// that does not fit, a forced chunk that cannot express the frame).
std::optional<std::vector<uint8_t>> Write(const Animation& animation, std::string* error = nullptr);

// Write() to a host file; false with the reason in *error on failure.
bool Save(const Animation& animation, const std::string& path, std::string* error = nullptr);

// ---- Low level ------------------------------------------------------------------------

// One chunk: its type number and its data (the 6-byte chunk header is added by Assemble).
struct Chunk {
  uint16_t type = 0;
  std::vector<uint8_t> data;
  // When set, written as the chunk's size field instead of the true 6 + data size (+ pad).
  std::optional<uint32_t> size_field;
};

struct RawFrame {
  std::vector<Chunk> chunks;
};

struct Header {
  Format format = Format::Fli;
  uint16_t frames = 0;  // as written at offset 6; Assemble does not check it
  uint16_t width = kWidth;
  uint16_t height = kHeight;
  uint16_t depth = 8;
  uint32_t speed = 5;   // FLI: low 16 bits written; FLC: all 32
};

// Header, then the frames in order (put the ring frame last yourself).  Chunks of odd size
// get one pad byte so that the next chunk starts on an even offset.  FLC files get the
// offsets of frame 1 and frame 2 (the second frame given, whatever it is) at 80 and 84.
std::vector<uint8_t> Assemble(const Header& header, const std::vector<RawFrame>& frames);

// BYTE_RUN data of a whole picture.  Every line holds exactly 320 pixels and its packet
// count byte is exact (at most 255 packets).
std::vector<uint8_t> EncodeByteRun(std::span<const uint8_t> picture);

// DELTA_FLI (LC) data turning `from` into `to`: first line, line count, then the lines.
// Equal pictures give first line 0 and line count 0.
std::vector<uint8_t> EncodeDeltaFli(std::span<const uint8_t> from, std::span<const uint8_t> to);

// DELTA_FLC (SS2) data turning `from` into `to`.  Uses line-skip words and word packets;
// never a packet of size 0 (decoders disagree about what it consumes).
std::vector<uint8_t> EncodeDeltaFlc(std::span<const uint8_t> from, std::span<const uint8_t> to);

// Palette packet data (COLOR_64 or COLOR_256) for the registers whose components differ
// between `from` and `to` (already in the chunk's component depth); every register when
// `from` is empty.  A packet of 256 registers is written with count byte 0.  Empty when
// nothing differs.
std::vector<uint8_t> EncodePalette(std::span<const uint8_t> from, std::span<const uint8_t> to);

}  // namespace flicwrite
