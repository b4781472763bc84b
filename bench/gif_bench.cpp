// Cost of recording one frame, for the kinds of change the savers make.  The GIF goes to
// /dev/null so that only the encoding is measured.
#include "host/gif_out.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320, kH = 200;
constexpr const char* kOut = "/dev/null";

// Colour bands with a sprinkle of detail, like the logo pictures.
std::vector<uint8_t> Scene(int shift) {
  std::vector<uint8_t> px(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      px[size_t(y * kW + x)] = uint8_t(((x + shift) % kW) / 3 + (y / 25) * 16 + (((x * 7 + y * 13) % 11) == 0));
  return px;
}

std::array<uint8_t, 768> Palette(int seed) {
  std::array<uint8_t, 768> p;
  for (int i = 0; i < 768; ++i) p[size_t(i)] = uint8_t(i + seed);
  return p;
}

// The whole screen moves every frame (logosoft's band).
void BM_GifScrollingFrame(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 16; ++i) frames.push_back(Scene(i));
  const auto pal = Palette(0);
  GifRecorder rec;
  std::string err;
  if (!rec.Open(kOut, kW, kH, err)) return state.SkipWithError(err.c_str());
  uint64_t t = 0;
  for (auto _ : state) {
    rec.AddFrame(frames[t % 16].data(), kW, kH, pal.data(), t * 3);
    ++t;
  }
  rec.Close(t * 3, err);
}
BENCHMARK(BM_GifScrollingFrame);

// A 48×64 sprite moves (babywalk, logomove).
void BM_GifSpriteFrame(benchmark::State& state) {
  std::vector<uint8_t> px = Scene(0);
  const auto pal = Palette(0);
  GifRecorder rec;
  std::string err;
  if (!rec.Open(kOut, kW, kH, err)) return state.SkipWithError(err.c_str());
  uint64_t t = 0;
  for (auto _ : state) {
    int x0 = int(t * 5 % (kW - 48)), y0 = int(t * 3 % (kH - 64));
    for (int y = y0; y < y0 + 64; ++y)
      for (int x = x0; x < x0 + 48; ++x) px[size_t(y * kW + x)] = uint8_t(t + uint64_t(x));
    rec.AddFrame(px.data(), kW, kH, pal.data(), t * 3);
    ++t;
  }
  rec.Close(t * 3, err);
}
BENCHMARK(BM_GifSpriteFrame);

// Only the colours change (blood's colour cycling): full frames with local tables.
void BM_GifPaletteFrame(benchmark::State& state) {
  const std::vector<uint8_t> px = Scene(0);
  GifRecorder rec;
  std::string err;
  if (!rec.Open(kOut, kW, kH, err)) return state.SkipWithError(err.c_str());
  uint64_t t = 0;
  for (auto _ : state) {
    const auto pal = Palette(int(t));
    rec.AddFrame(px.data(), kW, kH, pal.data(), t * 3);
    ++t;
  }
  rec.Close(t * 3, err);
}
BENCHMARK(BM_GifPaletteFrame);

// A 640×480 screen scaled onto the canvas, a few pixels changing (starfield).
void BM_GifScaledFrame(benchmark::State& state) {
  std::vector<uint8_t> big(640 * 480);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i / 640 + (i % 640) / 5);
  const auto pal = Palette(0);
  GifRecorder rec;
  std::string err;
  if (!rec.Open(kOut, kW, kH, err)) return state.SkipWithError(err.c_str());
  uint64_t t = 0;
  for (auto _ : state) {
    for (int s = 0; s < 100; ++s) big[(t * 7919 + uint64_t(s) * 104729) % big.size()] ^= 0x55;
    rec.AddFrame(big.data(), 640, 480, pal.data(), t * 3);
    ++t;
  }
  rec.Close(t * 3, err);
}
BENCHMARK(BM_GifScaledFrame);

}  // namespace
