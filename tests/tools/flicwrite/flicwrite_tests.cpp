// The FLIC writer, checked two ways: by a strict reader that decodes as the modules' player
// does, and by ffmpeg as a decoder written by other people.
#include "tools/flicwrite/flicwrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flic_reader.h"

namespace {

using flicwrite::Animation;
using flicwrite::ChunkType;
using flicwrite::Format;
using flicwrite::Frame;
using flicwrite::PaletteChunk;
using flicwrite::PaletteDepth;
using flicwrite::PixelChunk;
using Pixels = std::vector<uint8_t>;
using Palette = std::array<uint8_t, 768>;

// ---- Test pictures ----------------------------------------------------------------------

struct Rng {
  // The state wraps modulo 2^32, which unsigned arithmetic defines exactly, so a given seed
  // replays the same sequence on every run and a failing picture can be rebuilt.
  uint32_t state;
  uint32_t Next() {
    state = state * 134775813u + 1u;
    // The low bits of a generator of this kind repeat after very short periods, so the lowest
    // eight are dropped and 24 bits are returned.
    return state >> 8;
  }
  // n must be above 0, since the remainder by 0 is undefined; the result runs from 0 to n - 1.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

Pixels Gradient() {
  // Each row is made of runs of three equal pixels, and each row is the one above plus 1. At (300,
  // 199) the sum is 100 + 199 = 299, which wraps to 43.
  Pixels p(flicwrite::kPixels);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p[y * 320 + x] = static_cast<uint8_t>((x / 3 + y) & 0xFF);
  return p;
}

// Equal seeds give equal pictures. Scene relies on this: its fourth picture and the base of its
// banded picture are both Noise(5), so they differ only in the rows painted over.
Pixels Noise(uint32_t seed) {
  Rng r{seed};
  Pixels p(flicwrite::kPixels);
  for (auto& v : p) v = static_cast<uint8_t>(r.Next());
  return p;
}

Pixels Solid(uint8_t v) { return Pixels(flicwrite::kPixels, v); }

// There is no bounds check, so callers must keep x within 0..319 and y within 0..199.
void Put(Pixels& p, int x, int y, uint8_t v) { p[y * 320 + x] = v; }

// Changes that stress the line encoders: the row's ends, gaps longer than a skip byte,
// runs longer than a packet, single odd pixels, alternating values, an all-new row.
Pixels Edges(Pixels p) {
  Put(p, 0, 0, 7);
  // The skip is one byte, so it reaches at most 255 pixels, and an encoder has to bridge this gap
  // with an extra packet.
  Put(p, 319, 0, 9);                                   // gap of 318 in row 0
  Put(p, 319, 1, 11);                                  // only the last pixel
  // DELTA_FLC moves pixels in pairs, so pixel 0 must travel along with its old value for this
  // change to be stored.
  Put(p, 1, 2, 12);                                    // only an odd pixel
  // A packet's size is a signed byte, so the run must be split. Even counted in pairs for
  // DELTA_FLC it is 145 units, which is still too many for one packet.
  for (int x = 10; x < 300; ++x) Put(p, x, 3, 200);    // run of 290
  for (int x = 0; x < 320; x += 2) Put(p, x, 4, 250);  // every other pixel
  // Neighbours always differ by 7 modulo 256, so this row holds no run of equal pixels and has to
  // be stored literally.
  for (int x = 0; x < 320; ++x) Put(p, x, 5, static_cast<uint8_t>(x * 7));
  for (int x = 0; x < 320; x += 3) Put(p, x, 6, 1);    // gaps of two
  for (int x = 0; x < 320; x += 4) Put(p, x, 7, 2);    // gaps of three
  // The row alternates 6, 5, 6, 5: no byte repeats next to itself, but from the even start x = 100
  // it is the same pair twenty times, which DELTA_FLC can hold as a run.
  for (int x = 100; x < 140; ++x) Put(p, x, 150, static_cast<uint8_t>(x % 2 ? 5 : 6));
  Put(p, 319, 199, 77);                                // last pixel of the picture
  return p;
}

Palette Ramp(int shift) {
  Palette pal{};
  // The remainder keeps each component within the DAC's 0..63; with shift 0, component 13 is 65 %
  // 64 = 1.
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>((i * 5 + shift) % 64);
  return pal;
}

// Works on its own copy of the palette. The three components of a listed register move by 17, 18
// and 19 modulo 64, so each of them really changes and stays a legal 6-bit value. Listing a
// register twice moves it twice.
Palette Touched(Palette pal, std::initializer_list<int> registers) {
  for (int r : registers)
    for (int c = 0; c < 3; ++c) pal[3 * r + c] = static_cast<uint8_t>((pal[3 * r + c] + 17 + c) % 64);
  return pal;
}

Palette Wide(const Palette& six) {
  Palette p{};
  // Shifting the result right by 2 gives the 6-bit value back, while the low bits vary with i, so
  // a decoder that drops them can be told from one that keeps them. The largest result is 63 * 4 +
  // 3 = 255.
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(six[i] * 4 + (i % 4));
  return p;
}

// ---- ffmpeg -----------------------------------------------------------------------------

bool HaveFfmpeg() {
  // The static makes the command run once per process; later calls reuse the answer.
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
}

// Owns a fresh directory for one scope. The path stays empty when the directory could not be made,
// and the destructor then removes nothing.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "flicwrite-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer, and templ holds the real path only after the call succeeds.
    if (::mkdtemp(templ.data())) path = templ;
  }
  ~TempDir() {
    // The overload taking an error code reports failure without throwing, which matters in a
    // destructor: an exception leaving it would end the test program.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// A file that cannot be opened yields an empty vector, the same as an empty file, so callers have
// to check the size or content.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every frame ffmpeg decodes from the file, as 320x200 rgb24; empty on failure.
std::vector<std::vector<uint8_t>> FfmpegFrames(const Animation& anim, const char* name) {
  // The directory and both files in it vanish when this function returns, so the output is read
  // into memory first and only the copies leave.
  TempDir dir;
  if (dir.path.empty()) return {};
  std::string in = (dir.path / name).string();
  std::string out = (dir.path / "frames.rgb").string();
  std::string error;
  if (!flicwrite::Save(anim, in, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  // Passthrough keeps ffmpeg from repeating or dropping pictures to fit a frame rate, so its
  // output can be matched to the frame records one for one.
  std::string cmd = "ffmpeg -nostdin -v error -i '" + in +
                    "' -f rawvideo -pix_fmt rgb24 -fps_mode passthrough '" + out + "'";
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << cmd;
    return {};
  }
  std::vector<uint8_t> all = ReadAll(out);
  constexpr std::size_t kFrame = 320 * 200 * 3;
  // Raw video has no headers, so the length is the only sign of a truncated picture. The check
  // also keeps the slicing below from running past the end.
  if (all.size() % kFrame != 0) {
    ADD_FAILURE() << "ffmpeg wrote " << all.size() << " bytes";
    return {};
  }
  std::vector<std::vector<uint8_t>> frames;
  for (std::size_t at = 0; at < all.size(); at += kFrame) frames.emplace_back(all.begin() + at, all.begin() + at + kFrame);
  return frames;
}

// Copies the top two bits into the freed low ones so that the full range is reached: 0 stays 0, 32
// becomes 130 and 63 becomes 255. The input must not exceed 63.
uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// What a decoder that widens 6-bit values the usual way shows for a frame.
std::vector<uint8_t> ExpectedRgb(const Frame& f, PaletteDepth depth, bool color256) {
  std::vector<uint8_t> rgb(320 * 200 * 3);
  for (std::size_t i = 0; i < flicwrite::kPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The pixel is a register number, and each register takes three consecutive palette bytes.
      uint8_t v = f.palette[3 * f.pixels[i] + c];
      uint8_t shown;
      // A 6-bit palette looks the same whichever palette chunk carries it. An 8-bit one survives
      // whole in COLOR_256 but loses its low two bits in COLOR_64: 201 is stored as 50 and shown
      // as 203.
      if (depth == PaletteDepth::Six) shown = Expand6(v);
      else shown = color256 ? v : Expand6(static_cast<uint8_t>(v >> 2));
      rgb[3 * i + c] = shown;
    }
  }
  return rgb;
}

// The DAC's 6-bit contents after a frame, as the modules' player leaves them.
Palette ExpectedDac(const Frame& f, PaletteDepth depth) {
  Palette p{};
  // The result is always 6-bit, because the strict reader shifts COLOR_256 data down and takes
  // COLOR_64 data as it is.
  for (int i = 0; i < 768; ++i) p[i] = depth == PaletteDepth::Six ? f.palette[i] : static_cast<uint8_t>(f.palette[i] >> 2);
  return p;
}

// Index of the first differing pixel, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  // The position counts bytes of rgb24, so it is divided by three to name the pixel: byte 7
  // belongs to pixel 2.
  return m.first == a.end() ? -1 : static_cast<long>((m.first - a.begin()) / 3);
}

flictest::Flic ReadBack(const Animation& anim) {
  std::string error;
  auto bytes = flicwrite::Write(anim, &error);
  EXPECT_TRUE(bytes) << error;
  // A refused write has already been recorded as a failure that does not stop the test. The Flic
  // returned here has no frame records, and its error is empty too.
  if (!bytes) return {};
  return flictest::ReadFlic(*bytes);
}

// Checks every frame and the ring frame through both decoders.
void ExpectDecodesToInput(const Animation& anim, bool color256) {
  const auto& frames = anim.frames;
  flictest::Flic f = ReadBack(anim);
  // A failed ASSERT leaves only this function, not the test that called it. Here it keeps the loop
  // below from reading pictures that were never decoded.
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.shown.size(), frames.size() + 1);
  // The bound is inclusive because the file holds one record more than the animation has frames.
  for (std::size_t i = 0; i <= frames.size(); ++i) {
    const Frame& want = i < frames.size() ? frames[i] : frames[0];  // the ring frame shows frame 1
    SCOPED_TRACE("strict reader, frame record " + std::to_string(i + 1));
    EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), f.shown[i].pixels.begin()));
    EXPECT_EQ(f.shown[i].dac, ExpectedDac(want, anim.depth));
  }

  // The strict reader's checks have already run by now, so without ffmpeg only the second half is
  // lost.
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH; the independent decoder check is skipped";
  auto decoded = FfmpegFrames(anim, anim.format == Format::Fli ? "test.fli" : "test.flc");
  ASSERT_EQ(decoded.size(), frames.size() + 1) << "ffmpeg should show every frame and the ring frame";
  for (std::size_t i = 0; i <= frames.size(); ++i) {
    const Frame& want = i < frames.size() ? frames[i] : frames[0];
    // Comparing through FirstDifference reports one pixel number on failure instead of dumping two
    // pictures of 192000 bytes.
    EXPECT_EQ(FirstDifference(decoded[i], ExpectedRgb(want, anim.depth, color256)), -1)
        << "ffmpeg, frame record " << i + 1;
  }
}

// ---- Every chunk type, forced -----------------------------------------------------------

struct Step {
  PixelChunk pixels;
  PaletteChunk palette;
};

struct ChunkCase {
  const char* name;
  Format format;
  PaletteDepth depth;
  // Scene indexes this list once per picture, so it must hold at least seven entries.
  std::vector<Step> steps;  // one per frame of the scene below
  Step ring;
  // When filled, it needs eight entries, seven frames and then the ring frame. An empty inner list
  // means a record with no chunks at all.
  std::vector<std::vector<uint16_t>> want_types;  // chunk types per frame record; empty: not checked
};

// Seven frames whose pictures and palettes exercise every chunk.
std::vector<Frame> Scene(const ChunkCase& c) {
  // Rows 60 to 89 of the noise become eight flat bands of 40 pixels. Against plain Noise(5) only
  // those 30 rows change, which makes a delta cheap where a full picture is not.
  Pixels banded = Noise(5);
  for (int y = 60; y < 90; ++y)
    for (int x = 0; x < 320; ++x) banded[y * 320 + x] = static_cast<uint8_t>(x / 40);
  // The order matters, since each picture is encoded against the one before it: the third is all 0
  // so that BLACK is allowed, and the sixth repeats the fifth so that None is.
  std::vector<Pixels> pics = {Gradient(), Edges(Gradient()), Solid(0), Noise(5), banded, banded, Edges(Solid(3))};
  Palette a = Ramp(0);
  // Every Touched call starts again from a, so register 0 has the same value in the fourth and
  // fifth palettes, and the step between them changes only 17 to 20 and 255.
  std::vector<Palette> pals = {a, a, a, Touched(a, {0}), Touched(a, {0, 17, 18, 19, 20, 255}),
                               Touched(a, {0, 17, 18, 19, 20, 255}), Ramp(9)};
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < pics.size(); ++i) {
    Frame f;
    f.pixels = pics[i];
    // Scene is written in 6-bit palettes; widening keeps equal palettes equal, so the same frames
    // need a palette chunk at either depth.
    f.palette = c.depth == PaletteDepth::Six ? pals[i] : Wide(pals[i]);
    f.pixel_chunk = c.steps[i].pixels;
    f.palette_chunk = c.steps[i].palette;
    frames.push_back(std::move(f));
  }
  return frames;
}

class ForcedChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ForcedChunks, FileHoldsTheChunksAndDecodesToTheFrames) {
  const ChunkCase& c = GetParam();
  Animation anim;
  anim.format = c.format;
  anim.depth = c.depth;
  // FLI counts speed in 1/70 s and FLC in 1/1000 s, so these are about 57 ms and 50 ms a frame.
  anim.speed = c.format == Format::Fli ? 4 : 50;
  anim.frames = Scene(c);
  anim.ring_pixel_chunk = c.ring.pixels;
  anim.ring_palette_chunk = c.ring.palette;

  flictest::Flic f = ReadBack(anim);
  ASSERT_EQ(f.error, "");
  // The chunk types are checked apart from the pictures, because a file with the wrong chunk types
  // could still decode to the right frames.
  if (!c.want_types.empty()) {
    ASSERT_EQ(f.frame_records.size(), c.want_types.size());
    for (std::size_t i = 0; i < c.want_types.size(); ++i) {
      std::vector<uint16_t> types;
      for (const auto& ch : f.frame_records[i].chunks) types.push_back(ch.type);
      EXPECT_EQ(types, c.want_types[i]) << "frame record " << i + 1;
    }
  }
  // Auto gives COLOR_256 in FLC and COLOR_64 in FLI. A forced palette chunk overrides that, and
  // the last one found decides for the whole animation, so one case must not mix the two.
  bool color256 = c.format == Format::Flc;
  for (const Step& s : c.steps) {
    if (s.palette == PaletteChunk::Color256) color256 = true;
    if (s.palette == PaletteChunk::Color64) color256 = false;
  }
  ExpectDecodesToInput(anim, color256);
}

constexpr auto A = PixelChunk::Auto;
constexpr auto PA = PaletteChunk::Auto;
// The numbers are the chunk types as they stand in the file, the same ones DecodeChunk switches
// on.
constexpr uint16_t kC256 = 4, kSs2 = 7, kC64 = 11, kLc = 12, kBlack = 13, kBrun = 15, kCopy = 16;

INSTANTIATE_TEST_SUITE_P(
    AllTypes, ForcedChunks,
    ::testing::Values(
        ChunkCase{"FliForced", Format::Fli, PaletteDepth::Six,
                  {{PixelChunk::ByteRun, PA}, {PixelChunk::DeltaFli, PA}, {PixelChunk::Black, PA},
                   {PixelChunk::FliCopy, PA}, {PixelChunk::DeltaFli, PA}, {PixelChunk::None, PA},
                   {PixelChunk::ByteRun, PA}},
                  {PixelChunk::DeltaFli, PA},
                  {{kC64, kBrun}, {kLc}, {kBlack}, {kC64, kCopy}, {kC64, kLc}, {}, {kC64, kBrun}, {kC64, kLc}}},
        ChunkCase{"FlcForced", Format::Flc, PaletteDepth::Six,
                  {{PixelChunk::FliCopy, PA}, {PixelChunk::DeltaFlc, PA}, {PixelChunk::Black, PA},
                   {PixelChunk::ByteRun, PA}, {PixelChunk::DeltaFlc, PA}, {PixelChunk::None, PA},
                   {PixelChunk::DeltaFlc, PA}},
                  {PixelChunk::DeltaFlc, PA},
                  {{kC256, kCopy}, {kSs2}, {kBlack}, {kC256, kBrun}, {kC256, kSs2}, {}, {kC256, kSs2}, {kC256, kSs2}}},
        ChunkCase{"FlcEightBitForced", Format::Flc, PaletteDepth::Eight,
                  {{PixelChunk::ByteRun, PA}, {PixelChunk::DeltaFlc, PA}, {PixelChunk::DeltaFlc, PA},
                   {PixelChunk::DeltaFlc, PA}, {PixelChunk::ByteRun, PA}, {PixelChunk::DeltaFlc, PA},
                   {PixelChunk::FliCopy, PA}},
                  {PixelChunk::ByteRun, PA},
                  {{kC256, kBrun}, {kSs2}, {kSs2}, {kC256, kSs2}, {kC256, kBrun}, {kSs2}, {kC256, kCopy}, {kC256, kBrun}}},
        ChunkCase{"FliEightBitForcedPalettes", Format::Fli, PaletteDepth::Eight,
                  {{PixelChunk::FliCopy, PaletteChunk::Color64}, {PixelChunk::ByteRun, PaletteChunk::Color64},
                   {PixelChunk::DeltaFli, PA}, {PixelChunk::DeltaFli, PA}, {PixelChunk::DeltaFli, PA},
                   {PixelChunk::DeltaFli, PaletteChunk::None}, {PixelChunk::DeltaFli, PA}},
                  {PixelChunk::FliCopy, PaletteChunk::Color64},
                  // A forced palette chunk is written even when nothing changed (frame 2).
                  {{kC64, kCopy}, {kC64, kBrun}, {kLc}, {kC64, kLc}, {kC64, kLc}, {kLc}, {kC64, kLc}, {kC64, kCopy}}},
        ChunkCase{"FliAuto", Format::Fli, PaletteDepth::Six,
                  {{A, PA}, {A, PA}, {A, PA}, {A, PA}, {A, PA}, {A, PA}, {A, PA}}, {A, PA},
                  // Noise after black compresses worse than a raw copy; a few changed
                  // rows are a delta; an all-0 picture is BLACK; nothing changed is empty;
                  // a picture that changes everywhere is cheaper without skip bytes.
                  {{kC64, kBrun}, {kLc}, {kBlack}, {kC64, kCopy}, {kC64, kLc}, {}, {kC64, kBrun}, {kC64, kBrun}}},
        ChunkCase{"FlcAuto", Format::Flc, PaletteDepth::Six,
                  {{A, PA}, {A, PA}, {A, PA}, {A, PA}, {A, PA}, {A, PA}, {A, PA}}, {A, PA},
                  {{kC256, kBrun}, {kSs2}, {kBlack}, {kC256, kCopy}, {kC256, kSs2}, {}, {kC256, kBrun}, {kC256, kBrun}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Header ----------------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  Format format;
  // Counted in the format's own unit, so equal numbers mean different times for FLI and FLC.
  uint32_t speed;
  int frames;
};

class HeaderFields : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderFields, AreWhatTheFormatSays) {
  const HeaderCase& c = GetParam();
  Animation anim;
  anim.format = c.format;
  anim.speed = c.speed;
  for (int i = 0; i < c.frames; ++i) {
    Frame f;
    f.pixels = Gradient();
    // The gradient's first ten pixels are 0 to 3, so 99 is a real change, and it sits one pixel
    // further along in each frame. No two frames are equal.
    f.pixels[i] = 99;
    f.palette = Ramp(i);
    anim.frames.push_back(f);
  }
  auto bytes = flicwrite::Write(anim);
  ASSERT_TRUE(bytes);
  flictest::Flic f = flictest::ReadFlic(*bytes);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.magic, c.format == Format::Fli ? 0xAF11 : 0xAF12);
  // The header leaves the ring frame out of its count, although the file holds a record for it.
  EXPECT_EQ(f.frames, c.frames);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 200);
  EXPECT_EQ(f.depth, 8);
  EXPECT_EQ(f.speed, c.speed);
  EXPECT_EQ(f.size_field, bytes->size());
  ASSERT_EQ(f.frame_records.size(), static_cast<std::size_t>(c.frames + 1)) << "frames plus the ring frame";
  EXPECT_EQ(f.frame_records[0].offset, 128u);
  if (c.format == Format::Fli) {
    EXPECT_EQ(flictest::Le16(*bytes, 18), 0) << "FLI speed is one word; the next must stay 0";
  } else {
    EXPECT_EQ(f.frame1_offset, f.frame_records[0].offset);
    // With a single frame the second record is the ring frame, so the offset must point there.
    EXPECT_EQ(f.frame2_offset, f.frame_records[1].offset);
  }

  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH; the frame-rate check is skipped";
  TempDir dir;
  std::string in = (dir.path / "h.flic").string();
  ASSERT_TRUE(flicwrite::Save(anim, in));
  std::string out = (dir.path / "rate.txt").string();
  std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 '" + in +
                    "' > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<uint8_t> text = ReadAll(out);
  long num = 0, den = 0;
  ASSERT_EQ(std::sscanf(std::string(text.begin(), text.end()).c_str(), "%ld/%ld", &num, &den), 2);
  // The time base is one frame: speed/70 s for FLI, speed/1000 s for FLC.
  long unit = c.format == Format::Fli ? 70 : 1000;
  // Multiplying crosswise compares the two fractions exactly, in whatever terms ffprobe prints
  // them. For FLC at 40 a time base of 1/25 gives 1 * 1000 = 25 * 40.
  EXPECT_EQ(num * unit, den * static_cast<long>(c.speed));
}

INSTANTIATE_TEST_SUITE_P(Formats, HeaderFields,
                         ::testing::Values(HeaderCase{"Fli5", Format::Fli, 5, 10},
                                           HeaderCase{"Fli1Frame", Format::Fli, 3, 1},
                                           HeaderCase{"Flc40ms", Format::Flc, 40, 4},
                                           HeaderCase{"Flc1Frame", Format::Flc, 70, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RingFrame, OfASingleFrameChangesNothing) {
  Animation anim;
  Frame f;
  f.pixels = Noise(3);
  f.palette = Ramp(2);
  anim.frames.push_back(f);
  flictest::Flic r = ReadBack(anim);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.frame_records.size(), 2u);
  // The ring frame goes from the last frame to the first, which are the same one here, so its
  // record is a bare header.
  EXPECT_TRUE(r.frame_records[1].chunks.empty());
}

TEST(RingFrame, RestoresThePaletteTheSecondFrameBuildsOn) {
  // Looping playback goes ring frame -> frame 2, and frame 2 holds only its palette
  // changes against frame 1; so the ring frame must bring back all of frame 1's palette.
  Animation anim;
  Frame a;
  a.pixels = Gradient();
  a.palette = Ramp(0);
  Frame b = a;
  b.palette = Touched(a.palette, {3});
  Frame c = b;
  // Register 3 moves a second time and 4 and 200 for the first, so the ring frame has to undo
  // changes made in both later frames and not just the last step.
  c.palette = Touched(b.palette, {3, 4, 200});
  anim.frames = {a, b, c};
  flictest::Flic r = ReadBack(anim);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.shown.size(), 4u);
  // Index 3 is the ring frame, after the three real ones.
  EXPECT_EQ(r.shown[3].dac, a.palette);
  EXPECT_EQ(r.shown[3].pixels, r.shown[0].pixels);
}

// ---- Chunk choice -----------------------------------------------------------------------

TEST(AutoChoice, IsNeverLargerThanAnyOtherChunk) {
  // Pairs of pictures whose best chunk differs.
  struct Pair {
    Pixels from, to;
  };
  Pixels half = Gradient();
  // The top 100 rows become one colour and the lower 100 stay as they were.
  std::fill(half.begin(), half.begin() + 32000, 4);
  std::vector<Pair> pairs = {{Gradient(), Edges(Gradient())}, {Noise(1), Noise(2)}, {Noise(1), Solid(0)},
                             {Noise(1), Gradient()},          {Gradient(), half},   {Solid(9), Noise(4)}};
  for (Format fmt : {Format::Fli, Format::Flc}) {
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      SCOPED_TRACE("pair " + std::to_string(k) + (fmt == Format::Fli ? " FLI" : " FLC"));
      Animation anim;
      anim.format = fmt;
      Frame f;
      // Both frames share this palette, so the second record holds a pixel chunk and nothing else,
      // and chunk 0 below is the one to measure.
      f.palette = Ramp(1);
      f.pixels = pairs[k].from;
      anim.frames.push_back(f);
      f.pixels = pairs[k].to;
      anim.frames.push_back(f);
      flictest::Flic r = ReadBack(anim);
      ASSERT_EQ(r.error, "");
      ASSERT_EQ(r.frame_records[1].chunks.size(), 1u);
      // The size field counts the 6-byte chunk header, while the encoders called below return data
      // alone.
      std::size_t chosen = r.frame_records[1].chunks[0].size - 6;
      const Pixels& a = pairs[k].from;
      const Pixels& b = pairs[k].to;
      std::size_t delta = fmt == Format::Fli ? flicwrite::EncodeDeltaFli(a, b).size() : flicwrite::EncodeDeltaFlc(a, b).size();
      std::size_t brun = flicwrite::EncodeByteRun(b).size();
      // kPixels stands for the raw copy, which stores one byte per pixel.
      std::size_t best = std::min({delta, brun, flicwrite::kPixels});
      // BLACK carries no data, so for an all-0 picture nothing longer than the allowed pad byte
      // passes.
      if (std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; })) best = 0;
      EXPECT_LE(chosen, best + 1);  // +1: the pad byte
    }
  }
}

TEST(AutoChoice, SmallChangesMakeSmallDeltas) {
  // A handful of pixels should cost a handful of bytes, not a line's worth each.
  Pixels a = Gradient();
  Pixels b = a;
  // The gradient has 0, 153 and 49 at these three places, so writing 1 changes each of them.
  Put(b, 0, 0, 1);
  Put(b, 160, 100, 1);
  Put(b, 319, 199, 1);
  // LC: line header, 200 packet counts, three one-pixel packets and one empty packet to
  // get past x = 255 in the last row.
  EXPECT_LE(flicwrite::EncodeDeltaFli(a, b).size(), 4u + 200u + 3u * 3u + 2u);
  // SS2: line count, two line skips, three lines of one word packet each, and one bridging
  // word packet to get past x = 254 in the last row.
  EXPECT_LE(flicwrite::EncodeDeltaFlc(a, b).size(), 2u + 2u * 2u + 3u * (2u + 4u) + 4u);
  // BYTE_RUN: a one-colour row is three repeat packets of at most 127.
  Pixels c = Solid(0);
  // 320 pixels are 127 + 127 + 66, so a row costs its packet count byte and three packets of two
  // bytes, 1400 bytes for the picture.
  EXPECT_LE(flicwrite::EncodeByteRun(c).size(), 200u * (1u + 3u * 2u));
}

// ---- Palette packets --------------------------------------------------------------------

struct PaletteCase {
  std::vector<int> changed;
  std::vector<std::pair<int, int>> packets;  // (skip, count) as written; count 0 = 256
};

class PalettePackets : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PalettePackets, HoldOnlyTheChangedRegisters) {
  const PaletteCase& c = GetParam();
  Palette before = Ramp(0);
  Palette after = before;
  // Flipping the bit worth 32 always changes the component and keeps it within 63. Only one of the
  // three components differs, yet the packet must carry the whole register.
  for (int r : c.changed) after[3 * r + 1] ^= 0x20;
  for (Format fmt : {Format::Fli, Format::Flc}) {
    Animation anim;
    anim.format = fmt;
    Frame f;
    // The picture is the same in both frames, which leaves the palette chunk alone in the second
    // record.
    f.pixels = Gradient();
    f.palette = before;
    anim.frames.push_back(f);
    f.palette = after;
    anim.frames.push_back(f);
    auto bytes = flicwrite::Write(anim);
    ASSERT_TRUE(bytes);
    flictest::Flic r = flictest::ReadFlic(*bytes);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.frame_records[1].chunks.size(), 1u) << "a palette chunk and no pixel chunk";
    const auto& chunk = r.frame_records[1].chunks[0];
    EXPECT_EQ(chunk.type, fmt == Format::Fli ? kC64 : kC256);
    std::size_t at = chunk.data_offset;
    std::vector<std::pair<int, int>> got;
    int n = flictest::Le16(*bytes, at);
    at += 2;
    for (int i = 0; i < n; ++i) {
      int skip = (*bytes)[at], count = (*bytes)[at + 1];
      // The count is kept as stored, before 0 is read as 256, because the expected list gives the
      // raw bytes.
      got.emplace_back(skip, count);
      // Steps over the two packet bytes and three bytes for each register: a packet of three
      // registers takes 2 + 9 = 11.
      at += 2 + 3 * (count == 0 ? 256 : count);
    }
    EXPECT_EQ(got, c.packets);
    // The DAC carries over from the first frame, so this also shows that registers outside the
    // packets kept their old values.
    EXPECT_EQ(r.shown[1].dac, after);
  }
}

std::vector<int> AllRegisters() {
  std::vector<int> v(256);
  for (int i = 0; i < 256; ++i) v[i] = i;
  return v;
}

// A skip counts from the register after the previous packet. For 0, 2, 254 and 255 the first
// packet ends before 1, a skip of 1 leads to 2, and from 3 a skip of 251 leads to 254, where two
// registers follow.
INSTANTIATE_TEST_SUITE_P(Runs, PalettePackets,
                         ::testing::Values(PaletteCase{{0}, {{0, 1}}}, PaletteCase{{255}, {{255, 1}}},
                                           PaletteCase{{5, 6, 7}, {{5, 3}}},
                                           PaletteCase{{0, 2, 254, 255}, {{0, 1}, {1, 1}, {251, 2}}},
                                           PaletteCase{AllRegisters(), {{0, 0}}}),
                         [](const ::testing::TestParamInfo<PaletteCase>& i) {
                           // Test names must be unique and made of letters, digits and
                           // underscores. Listing 256 registers would be unwieldy, so this case
                           // gets a word.
                           if (i.param.changed.size() == 256) return std::string("AllRegisters");
                           std::string name = "Registers";
                           for (const int r : i.param.changed) name += "_" + std::to_string(r);
                           return name;
                         });

TEST(PalettePackets, FirstFrameSetsAllRegistersInOnePacket) {
  Palette all_zero{};
  // An empty first argument means there is no earlier palette. The all-0 palette is the telling
  // case: compared against zeros it would seem unchanged and nothing would be written.
  auto data = flicwrite::EncodePalette({}, all_zero);
  // Two bytes of packet count, two of skip and count, then 256 registers of three bytes.
  ASSERT_EQ(data.size(), 2u + 2u + 768u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[2], 0);
  EXPECT_EQ(data[3], 0) << "count 0 stands for 256";
  EXPECT_TRUE(flicwrite::EncodePalette(all_zero, all_zero).empty());
}

// ---- Many random edits ------------------------------------------------------------------

TEST(RandomEdits, DecodeExactlyThroughEveryChunk) {
  // Rectangles, lines, speckles and noise bands over the previous picture, with the chunk
  // types taking turns, so that runs and skips meet the row ends in many ways.
  for (Format fmt : {Format::Fli, Format::Flc}) {
    SCOPED_TRACE(fmt == Format::Fli ? "FLI" : "FLC");
    // The seeds are fixed but differ by format, so failures repeat while FLI and FLC get different
    // edits.
    Rng rng{fmt == Format::Fli ? 11u : 23u};
    Animation anim;
    anim.format = fmt;
    anim.speed = 2;
    // The picture and palette live outside the frame loop, so edits pile up and each frame differs
    // from the last only by its own.
    Pixels pic = Gradient();
    Palette pal = Ramp(0);
    const PixelChunk delta = fmt == Format::Fli ? PixelChunk::DeltaFli : PixelChunk::DeltaFlc;
    // FliCopy ends the round, so each later round starts with a delta against a picture that was
    // stored raw.
    const PixelChunk cycle[] = {delta, delta, PixelChunk::ByteRun, delta, PixelChunk::Auto, PixelChunk::FliCopy};
    for (int i = 0; i < 24; ++i) {
      int edits = 1 + rng.Below(6);
      for (int e = 0; e < edits; ++e) {
        int kind = rng.Below(4);
        int x0 = rng.Below(320), y0 = rng.Below(200);
        // The size is drawn from what is left to the right and below, so Put stays inside the
        // picture: at x0 = 319 the width can only be 1. Rectangles also often end exactly at the
        // row's edge.
        int w = 1 + rng.Below(320 - x0), h = 1 + rng.Below(std::min(40, 200 - y0));
        uint8_t v = static_cast<uint8_t>(rng.Next());
        for (int y = y0; y < y0 + h; ++y) {
          for (int x = x0; x < x0 + w; ++x) {
            switch (kind) {
              case 0: Put(pic, x, y, v); break;
              // Only the top row of the rectangle is drawn, and x / 2 makes its values change
              // every two pixels.
              case 1: if (y == y0) Put(pic, x, y, static_cast<uint8_t>(v + x / 2)); break;
              case 2: if (rng.Below(7) == 0) Put(pic, x, y, static_cast<uint8_t>(rng.Next())); break;
              // With just three values, short runs turn up by chance among the noise, so literal
              // and repeat packets mix.
              default: Put(pic, x, y, static_cast<uint8_t>(rng.Next() % 3)); break;
            }
          }
        }
      }
      if (rng.Below(3) == 0) {
        int r = rng.Below(256);
        // The register numbers wrap at 256, so r = 255 touches 255, 0 and 89, both ends of the
        // palette at once.
        pal = Touched(pal, {r, (r + 1) % 256, (r + 90) % 256});
      }
      Frame f;
      f.pixels = pic;
      f.palette = pal;
      // The first frame has no picture before it, and a delta there is refused, so it is stored
      // whole in place of the delta the cycle would give.
      f.pixel_chunk = i == 0 ? PixelChunk::ByteRun : cycle[i % 6];
      anim.frames.push_back(f);
    }
    ExpectDecodesToInput(anim, fmt == Format::Flc);
  }
}

// ---- Low level --------------------------------------------------------------------------

TEST(Assemble, PadsOddChunksAndKeepsSizeFieldsAsked) {
  flicwrite::Header h;
  h.format = Format::Flc;
  h.frames = 1;
  flicwrite::RawFrame f;
  f.chunks.push_back({18, {1, 2, 3}, std::nullopt});          // odd data: one pad byte
  f.chunks.push_back({16, std::vector<uint8_t>(64000, 5), 64004u});  // a lying size field
  // The strict reader would reject the second chunk's size, so the fields are read straight from
  // the bytes.
  std::vector<uint8_t> bytes = flicwrite::Assemble(h, {f});
  ASSERT_EQ(bytes.size(), 128u + 16u + 10u + 64006u);
  // The first chunk starts at 144, after the 128-byte header and the 16-byte frame header. Its 6 +
  // 3 bytes are padded to 10, and the size field includes the pad.
  EXPECT_EQ(flictest::Le32(bytes, 144), 10u);
  // The pad byte follows the data: 144 + 6 + 3 = 153.
  EXPECT_EQ(bytes[153], 0);
  // The second chunk starts at 144 + 10 = 154. The size asked for is written as given, though the
  // chunk takes 64006 bytes.
  EXPECT_EQ(flictest::Le32(bytes, 154), 64004u);
  EXPECT_EQ(flictest::Le16(bytes, 158), 16);
  EXPECT_EQ(flictest::Le32(bytes, 128), 16u + 10u + 64006u) << "frame size counts the true chunk sizes";
  EXPECT_EQ(flictest::Le32(bytes, 80), 128u);
  EXPECT_EQ(flictest::Le32(bytes, 84), 0u) << "no second frame";
}

// ---- Refusals ---------------------------------------------------------------------------

struct BadCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the cases capture nothing.
  void (*spoil)(Animation&);
};

class Refuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(Refuses, WithAReason) {
  Animation anim;
  Frame f;
  f.pixels = Gradient();
  f.palette = Ramp(0);
  anim.frames = {f, f};
  // Without this change the two frames would be identical, and asking for no pixel chunk in the
  // second would be legal.
  anim.frames[1].pixels[5] ^= 0xFF;
  // Shows that the refusal below comes from the spoiling alone.
  ASSERT_TRUE(flicwrite::Write(anim)) << "the unspoilt animation is fine";
  GetParam().spoil(anim);
  std::string error;
  EXPECT_FALSE(flicwrite::Write(anim, &error));
  EXPECT_FALSE(error.empty());
  TempDir dir;
  EXPECT_FALSE(flicwrite::Save(anim, (dir.path / "x.fli").string()));
  // The directory is new, so a file found here could only have come from the refused Save.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x.fli")) << "nothing written for a refused animation";
}

INSTANTIATE_TEST_SUITE_P(
    BadAnimations, Refuses,
    ::testing::Values(
        BadCase{"NoFrames", [](Animation& a) { a.frames.clear(); }},
        BadCase{"ShortPicture", [](Animation& a) { a.frames[1].pixels.resize(63999); }},
        BadCase{"SixBitComponentAbove63", [](Animation& a) { a.frames[1].palette[767] = 64; }},
        BadCase{"FliSpeedAbove16Bits", [](Animation& a) { a.speed = 70000; }},
        BadCase{"DeltaForFirstFrame", [](Animation& a) { a.frames[0].pixel_chunk = PixelChunk::DeltaFli; }},
        BadCase{"BlackForNonBlack", [](Animation& a) { a.frames[1].pixel_chunk = PixelChunk::Black; }},
        BadCase{"NoneForChangedPicture", [](Animation& a) { a.frames[1].pixel_chunk = PixelChunk::None; }},
        BadCase{"NoPaletteInFirstFrame", [](Animation& a) { a.frames[0].palette_chunk = PaletteChunk::None; }},
        BadCase{"NoneForChangedPalette", [](Animation& a) {
                  // Ramp(0) starts with 0, so 5 is a real change and still a legal 6-bit value;
                  // the refusal can only be about the missing palette chunk.
                  a.frames[1].palette[0] = 5;
                  a.frames[1].palette_chunk = PaletteChunk::None;
                }},
        BadCase{"RingWithoutPixels", [](Animation& a) { a.ring_pixel_chunk = PixelChunk::None; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Save, ReportsAnUnwritablePath) {
  Animation anim;
  Frame f;
  f.pixels = Gradient();
  anim.frames = {f};
  std::string error;
  EXPECT_FALSE(flicwrite::Save(anim, "/nonexistent-dir/x.fli", &error));
  // The message must name the path, so that the user can see which file failed.
  EXPECT_NE(error.find("/nonexistent-dir/x.fli"), std::string::npos);
}

}  // namespace
