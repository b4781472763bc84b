/*
 * Builds starting inputs in memory for the fuzz targets: short FLIC animations and settings texts.
 * Block draws a picture, MakeFrame pairs it with a palette and the chunk kinds to use, and the
 * writer turns the list of frames into the bytes of a file. The settings texts carry key, section
 * and PATH between bars in their first line. Nothing is written to disk here.
 */
#include "fuzz/fli/fli_seeds.h"

#include <string>

#include "formats/fli/fli_rig.h"

using namespace fli_rig;
using flicwrite::PaletteChunk;
using flicwrite::PixelChunk;

namespace {

// A small moving block on black: short line deltas of both kinds.
std::vector<uint8_t> Block(int k) {
  std::vector<uint8_t> p(kScreenBytes, 0);
  // With k = 4 the block covers rows 62 to 81 and columns 68 to 97, still inside the 320 by 200
  // screen.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) p[static_cast<size_t>((50 + y + k * 3) * 320 + 40 + x + k * 7)] = static_cast<uint8_t>(k * 17 + x);
  // The last screen byte differs from one k to the next, so a delta has to reach the bottom row.
  p[63999] = static_cast<uint8_t>(k);
  return p;
}

}  // namespace

std::vector<std::vector<uint8_t>> FliSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (auto format : {flicwrite::Format::Fli, flicwrite::Format::Flc}) {
    flicwrite::Animation a;
    a.format = format;
    a.speed = format == flicwrite::Format::Fli ? 2 : 10;
    a.frames = {MakeFrame(Block(0), FramePalette(0), PixelChunk::ByteRun, PaletteChunk::Color64),
                MakeFrame(Block(1), FramePalette(1), PixelChunk::DeltaFli, PaletteChunk::Color256),
                MakeFrame(Block(2), FramePalette(1), PixelChunk::DeltaFlc, PaletteChunk::None),
                MakeFrame(std::vector<uint8_t>(kScreenBytes, 0), FramePalette(2), PixelChunk::Black, PaletteChunk::Auto),
                MakeFrame(Block(4), FramePalette(2), PixelChunk::Auto, PaletteChunk::Auto)};
    seeds.push_back(*flicwrite::Write(a));
    // The second file keeps just the first frame, now with its pixels as a raw copy.
    a.frames.resize(1);
    a.frames[0].pixel_chunk = PixelChunk::FliCopy;
    seeds.push_back(*flicwrite::Write(a));
  }
  seeds.push_back(TinyFli(4, 1));
  seeds.push_back(TinyFli(3, 5, flicwrite::Format::Flc));
  seeds.push_back(MarkedFli(2, 1, 9));
  return seeds;
}

std::vector<std::vector<uint8_t>> SettingsSeeds() {
  const std::string texts[] = {
      "FLI|[ScreenSaver]|C:\\DOS;C:\\SHELL\r\n[ScreenSaver]\r\nFLI=ANIM.FLI\r\nPCX = \"PIC.PCX\"\r\n",
      "pcx|screensaver|\r\n; comment\r\n\r\n[Other]\r\nPCX=X\r\n[screensaver] ; c\r\n[ScreenSaver]\r\n  pcx  =  a=b \r\n",
      "|[|;\nFLI=1\n[ScreenSaver]\nFLI=2\x1A\r\nFLI=3\r\n",
      std::string("FLI|ScreenSaver|..\\..;C:;\\\r\n[ScreenSaver]\r\nFLI=") + std::string(300, 'x') + "\r\n",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& t : texts) seeds.emplace_back(t.begin(), t.end());
  return seeds;
}
