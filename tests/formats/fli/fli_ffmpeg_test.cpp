// The player against an independent decoder: FLI and FLC files from our writer,
// with every chunk type, decoded by ffmpeg's FLIC decoder, frame for frame,
// pixel for pixel and register for register.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fli_rig.h"

using namespace fli_rig;

namespace {

using flicwrite::PaletteChunk;
using flicwrite::PixelChunk;

// The static runs the shell command once per process, and later calls reuse the answer. A missing
// program gives a non-zero status, the same as a failing one.
bool HaveFfmpeg() {
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
}

struct DecodedFrame {
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> rgb8;   // ffmpeg's 8-bit components, red, green, blue
};

// ffmpeg's frames as pal8: 64000 indices, then 256 x (B, G, R, A).
std::vector<DecodedFrame> FfmpegFrames(const TempDir& dir, const std::string& name) {
  // The raw output goes into the test's own TempDir, so it is removed together with the animation.
  const std::string out = dir.File("frames.raw");
  // Passthrough stops ffmpeg from repeating or dropping frames to even out the rate. Without it,
  // entry i of the result might not belong to poll i of the player.
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + dir.File(name) +
                          "' -f rawvideo -pix_fmt pal8 -fps_mode passthrough -y '" + out + "'";
  // ASSERT macros need a void function, so a failure is recorded here and an empty list returned.
  // The caller's check on the frame count then ends the comparison.
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << cmd;
    return {};
  }
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  constexpr size_t kFrame = kScreenBytes + 1024;
  // A cut-off last frame is reported here, and the loop below leaves it out instead of reading
  // past the end.
  EXPECT_EQ(all.size() % kFrame, 0u);
  std::vector<DecodedFrame> frames;
  for (size_t at = 0; at + kFrame <= all.size(); at += kFrame) {
    DecodedFrame f;
    f.pixels.assign(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + kScreenBytes));
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = all.data() + at + kScreenBytes + i * 4;
      // The entries are stored blue first, so they are swapped into the red, green, blue order of
      // the DAC. The alpha byte is dropped.
      f.rgb8[static_cast<size_t>(i * 3)] = e[2];
      f.rgb8[static_cast<size_t>(i * 3 + 1)] = e[1];
      f.rgb8[static_cast<size_t>(i * 3 + 2)] = e[0];
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

// Changes registers 30..40 and the red of register 255, two ranges far apart, so a palette chunk
// that holds only changes has to skip registers. Inverting within 6 bits alters every component of
// the first range, as v never equals 63 - v: 10 becomes 53. The input must hold values of 0..63.
std::array<uint8_t, 768> PartlyChanged(std::array<uint8_t, 768> pal) {
  for (int i = 30 * 3; i < 41 * 3; ++i) pal[static_cast<size_t>(i)] = static_cast<uint8_t>(63 - pal[static_cast<size_t>(i)]);
  pal[255 * 3] = 5;
  return pal;
}

// Saves the animation, decodes it with ffmpeg, plays the same file on the virtual PC and compares
// the two frame by frame. A skip or a failed ASSERT only returns from this function, so the tests
// call it as their last step.
void CompareWithFfmpeg(const flicwrite::Animation& anim, const std::string& name) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  std::string error;
  ASSERT_TRUE(flicwrite::Save(anim, dir.File(name), &error)) << error;
  const std::vector<DecodedFrame> expected = FfmpegFrames(dir, name);
  const size_t n = anim.frames.size();
  ASSERT_EQ(expected.size(), n + 1) << "ffmpeg gives the frames and the ring frame";

  PlayArgs a;
  a.name = name;
  a.speed = 0;   // as fast as it decodes
  RunOptions o;
  o.keep_screens = true;
  // PlayArgs loops by default, so the run needs this stop. Polls count from 1: with 8 frames, poll
  // 9 is the one that shows the ring frame.
  o.stop_at_poll = static_cast<uint32_t>(n + 1);
  const Outcome out = Play(dir, a, o);
  EXPECT_EQ(out.after.result, kFliStopped);
  // More polls may arrive before the stop takes effect, so only a minimum is required and the
  // extra ones are ignored.
  ASSERT_GE(out.polls.size(), n + 1);
  for (size_t i = 0; i <= n; ++i) {
    const Poll& p = out.polls[i];
    EXPECT_TRUE(p.screen == expected[i].pixels) << name << " frame " << i + 1 << ": pixels differ";
    for (size_t c = 0; c < 768; ++c) {
      const uint8_t v = p.dac[c];
      // Widens the DAC's 6 bits to 8 by repeating the top two bits at the bottom: 63 gives 252 | 3
      // = 255 and 32 gives 128 | 2 = 130. A plain shift would leave full brightness at 252.
      ASSERT_EQ(static_cast<uint8_t>((v << 2) | (v >> 4)), expected[i].rgb8[c])
          << name << " frame " << i + 1 << " register " << c / 3 << " component " << c % 3;
    }
  }
  // And the frames are the pictures that were written.
  for (size_t i = 0; i < n; ++i) EXPECT_TRUE(out.polls[i].screen == anim.frames[i].pixels) << "frame " << i + 1;
  EXPECT_TRUE(out.polls[n].screen == anim.frames[0].pixels) << "the ring frame gives frame 1 back";
}

TEST(FliAgainstFfmpeg, FliWithEveryChunkType) {
  flicwrite::Animation anim;
  anim.format = flicwrite::Format::Fli;
  anim.speed = 5;
  const auto p5 = FramePalette(5);
  // A frame whose chunk is None must repeat the pixels or palette of the frame before it, because
  // the file then carries no change. Frame 6 therefore reuses picture 5 with a new palette, and
  // frame 7 keeps that palette under a new picture.
  anim.frames = {
      MakeFrame(FramePicture(1), FramePalette(1), PixelChunk::ByteRun, PaletteChunk::Color64),
      MakeFrame(FramePicture(2), FramePalette(1), PixelChunk::DeltaFli, PaletteChunk::Auto),
      MakeFrame(FramePicture(3), FramePalette(3), PixelChunk::DeltaFlc, PaletteChunk::Color256),
      MakeFrame(std::vector<uint8_t>(kScreenBytes, 0), FramePalette(3), PixelChunk::Black, PaletteChunk::None),
      MakeFrame(FramePicture(5), p5, PixelChunk::FliCopy, PaletteChunk::Color64),
      MakeFrame(FramePicture(5), PartlyChanged(p5), PixelChunk::None, PaletteChunk::Auto),
      MakeFrame(FramePicture(7), PartlyChanged(p5), PixelChunk::DeltaFli, PaletteChunk::None),
      MakeFrame(FramePicture(8), FramePalette(8), PixelChunk::ByteRun, PaletteChunk::Color64),
  };
  CompareWithFfmpeg(anim, "EVERY.FLI");
}

TEST(FliAgainstFfmpeg, FlcWithEveryChunkType) {
  flicwrite::Animation anim;
  anim.format = flicwrite::Format::Flc;
  anim.speed = 40;
  const auto p2 = FramePalette(2);
  // Frames 2 to 4 build on this palette: set whole, partly changed, then kept with no palette
  // chunk.
  anim.frames = {
      MakeFrame(FramePicture(1), FramePalette(1), PixelChunk::FliCopy, PaletteChunk::Color256),
      MakeFrame(FramePicture(2), p2, PixelChunk::DeltaFlc, PaletteChunk::Auto),
      MakeFrame(FramePicture(3), PartlyChanged(p2), PixelChunk::ByteRun, PaletteChunk::Color64),
      MakeFrame(FramePicture(4), PartlyChanged(p2), PixelChunk::DeltaFli, PaletteChunk::None),
      MakeFrame(std::vector<uint8_t>(kScreenBytes, 0), FramePalette(5), PixelChunk::Black, PaletteChunk::Color256),
      MakeFrame(FramePicture(6), FramePalette(5), PixelChunk::DeltaFlc, PaletteChunk::None),
      MakeFrame(FramePicture(6), FramePalette(5), PixelChunk::None, PaletteChunk::None),
  };
  // The ring frame has to lead from the last picture back to the first, here as a delta over
  // picture 6.
  anim.ring_pixel_chunk = PixelChunk::DeltaFlc;
  CompareWithFfmpeg(anim, "EVERY.FLC");
}

TEST(FliAgainstFfmpeg, AutoChunksOfALongerAnimation) {
  flicwrite::Animation anim;
  anim.format = flicwrite::Format::Fli;
  // The band moves 4 rows down and 12 columns right per frame. At k = 11 it covers rows 104..133
  // and columns 152..211, still inside the screen.
  for (int k = 0; k < 12; ++k) {
    std::vector<uint8_t> pic = FramePicture(1);
    // A moving band: small deltas, so the writer picks line deltas.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 60; ++x) pic[static_cast<size_t>((60 + y + k * 4) * 320 + 20 + x + k * 12)] = static_cast<uint8_t>(k * 9 + x);
    // k / 3 changes the palette on every third frame, so Auto meets both repeated and new
    // palettes.
    anim.frames.push_back(MakeFrame(pic, FramePalette(k / 3), PixelChunk::Auto, PaletteChunk::Auto));
  }
  CompareWithFfmpeg(anim, "AUTO.FLI");
}

}  // namespace
