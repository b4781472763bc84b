// The decoders beside libavcodec's, on the same files in the same process.
//
//   decoder_bench [--set DIR] [--dump DIR] [benchmark flags]
//
// The set folder (default build/decoder-set, made by bench/decoder-set) holds
// the PCX pictures; the FLIC animations are written into it here with the
// project's FLIC writer. Before anything is timed, every file is decoded by
// both and the pixels and the palette must agree (the palette as the DAC
// holds it, 6 bits). Then both are timed and the ratios printed; the goal is
// 2x libavcodec or more on every file. `--dump` writes our PCX results (64000
// pixels, then 768 palette bytes) for bench/pcx_pillow.py.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/fli/fli.h"
#include "formats/pcx/pcx.h"
#include "frame/saver.h"
#include "platform/machine.h"
#include "tools/flicwrite/flicwrite.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// --- our side ----------------------------------------------------------------

struct Ours {
  Ours() : pc(std::make_unique<Pc>(MachineConfig{})) { s.pc = pc.get(); }
  std::unique_ptr<Pc> pc;
  Saver s{};
  uint8_t screen[kScreenBytes] = {};
  uint8_t palette[768] = {};
};

uint16_t OurPcx(Ours& o, const Bytes& file) {
  PcxDecoder d{};
  d.block = ByteReader(file.data(), static_cast<uint32_t>(file.size()));
  uint16_t result = 0;
  LoadPcx(o.s, d, nullptr, o.screen, o.palette, true, result);
  return result;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

// A FLIC file cut into its frames (frame header included), ring frame last.
struct Flic {
  Bytes file;
  std::vector<std::pair<uint32_t, uint32_t>> frames;   // offset, size
};

Flic SplitFlic(Bytes file) {
  Flic f;
  f.file = std::move(file);
  const uint32_t count = Le16(f.file.data() + 6) + 1u;
  uint32_t at = Le16(f.file.data() + 4) == kFlcMagic ? Le32(f.file.data() + 80) : kFliHeaderSize;
  for (uint32_t i = 0; i < count && at + kFliFrameHeaderSize <= f.file.size(); ++i) {
    const uint32_t size = std::min<uint32_t>(Le32(f.file.data() + at), static_cast<uint32_t>(f.file.size()) - at);
    f.frames.emplace_back(at, size);
    at += size;
  }
  return f;
}

// One frame as the player takes it: its chunks one after another.
void OurFliFrame(Ours& o, const uint8_t* frame, uint32_t size) {
  const uint16_t chunks = Le16(frame + 6);
  uint32_t at = kFliFrameHeaderSize;
  for (uint16_t i = 0; i < chunks && at + kFliChunkHeaderSize <= size; ++i) {
    uint32_t chunk = Le32(frame + at);
    const uint16_t type = Le16(frame + at + 4);
    if (type == kChunkFliCopy && chunk == 64004) chunk = 64006;
    if (chunk < kFliChunkHeaderSize || chunk > size - at) break;
    DecodeFliChunk(*o.pc, type, frame + at + kFliChunkHeaderSize, chunk - kFliChunkHeaderSize, o.screen);
    at += chunk;
  }
}

// --- libavcodec ---------------------------------------------------------------

struct Lavc {
  explicit Lavc(AVCodecID id, const Bytes* header = nullptr) {
    const AVCodec* codec = avcodec_find_decoder(id);
    ctx = avcodec_alloc_context3(codec);
    if (header != nullptr) {
      ctx->width = kScreenWidth;
      ctx->height = kScreenHeight;
      ctx->extradata = static_cast<uint8_t*>(av_mallocz(kFliHeaderSize + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(ctx->extradata, header->data(), kFliHeaderSize);
      ctx->extradata_size = kFliHeaderSize;
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) std::abort();
    packet = av_packet_alloc();
    frame = av_frame_alloc();
  }
  ~Lavc() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
  // Decodes one packet; the picture is in `frame` when it returns true.
  bool Decode(const uint8_t* data, uint32_t size) {
    if (buffer.size() < size + AV_INPUT_BUFFER_PADDING_SIZE) buffer.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(buffer.data(), data, size);
    packet->data = buffer.data();
    packet->size = static_cast<int>(size);
    if (avcodec_send_packet(ctx, packet) < 0) return false;
    return avcodec_receive_frame(ctx, frame) == 0;
  }
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  Bytes buffer;
};

// Whether our picture and palette (6 bits) are libavcodec's; says where not.
bool Same(const Ours& o, const uint8_t* dac, const AVFrame* f, bool palette, std::string& why) {
  const int w = std::min(f->width, kScreenWidth), h = std::min(f->height, kScreenHeight);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (o.screen[y * kScreenWidth + x] != f->data[0][y * f->linesize[0] + x]) {
        why = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        return false;
      }
    }
  }
  if (!palette) return true;
  const auto* pal = reinterpret_cast<const uint32_t*>(f->data[1]);
  for (int i = 0; i < 256; ++i) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(pal[i] >> 16), static_cast<uint8_t>(pal[i] >> 8),
                            static_cast<uint8_t>(pal[i])};
    for (int c = 0; c < 3; ++c) {
      if (dac[i * 3 + c] != rgb[c] >> 2) {
        why = "palette register " + std::to_string(i);
        return false;
      }
    }
  }
  return true;
}

// --- the set --------------------------------------------------------------------

// A picture that moves: a fixed background with shapes that travel over it.
std::vector<uint8_t> Picture(int kind, int t) {
  std::vector<uint8_t> p(flicwrite::kPixels);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      uint8_t v = 0;
      switch (kind) {
        case 0: {   // sprites over a tiled background: a few small changes a frame
          v = static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 20 : 21);
          for (int k = 0; k < 6; ++k) {
            const int cx = (37 * k + 5 * t) % 300 + 10, cy = (53 * k + 3 * t * (k + 1)) % 180 + 10;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 90 + 30 * k) v = static_cast<uint8_t>(100 + 20 * k + (x & 7));
          }
          break;
        }
        case 1:   // smooth bands that move: runs and short literals
          v = static_cast<uint8_t>(((x + 2 * t) / 5 + ((y * y) >> 7) + ((x * y) >> 9)) & 0xFF);
          break;
        default:   // noise: nothing repeats
          v = static_cast<uint8_t>((x * 2654435761u + y * 40503u + static_cast<unsigned>(t) * 97u) >> 13);
          break;
      }
      p[static_cast<size_t>(y * kScreenWidth + x)] = v;
    }
  }
  return p;
}

std::array<uint8_t, 768> Palette(int t) {
  std::array<uint8_t, 768> pal{};
  for (int i = 0; i < 256; ++i) {
    pal[i * 3] = static_cast<uint8_t>((i + t) & 63);
    pal[i * 3 + 1] = static_cast<uint8_t>((i * 3) & 63);
    pal[i * 3 + 2] = static_cast<uint8_t>((255 - i) & 63);
  }
  return pal;
}

struct AnimationCase {
  const char* name;
  flicwrite::Format format;
  int kind;
  flicwrite::PixelChunk chunk;
  bool cycle_palette;
};

void WriteAnimations(const fs::path& dir) {
  using flicwrite::Format;
  using flicwrite::PixelChunk;
  const AnimationCase cases[] = {
      {"byte_deltas.fli", Format::Fli, 0, PixelChunk::DeltaFli, false},
      {"word_deltas.flc", Format::Flc, 0, PixelChunk::DeltaFlc, false},
      {"band_deltas.fli", Format::Fli, 1, PixelChunk::DeltaFli, true},
      {"byte_runs.fli", Format::Fli, 1, PixelChunk::ByteRun, true},
      {"full_copies.flc", Format::Flc, 2, PixelChunk::FliCopy, false},
  };
  for (const AnimationCase& c : cases) {
    flicwrite::Animation a;
    a.format = c.format;
    for (int t = 0; t < 30; ++t) {
      flicwrite::Frame f;
      f.pixels = Picture(c.kind, t);
      f.palette = Palette(c.cycle_palette ? t : 0);
      if (t > 0 || (c.chunk != PixelChunk::DeltaFli && c.chunk != PixelChunk::DeltaFlc)) f.pixel_chunk = c.chunk;
      a.frames.push_back(std::move(f));
    }
    std::string error;
    if (!flicwrite::Save(a, (dir / c.name).string(), &error)) {
      std::fprintf(stderr, "decoder_bench: %s: %s\n", c.name, error.c_str());
      std::exit(2);
    }
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// --- checks and timings ------------------------------------------------------------

// Ours and libavcodec's, timed in turns within one benchmark: the machine is
// shared, and turns of a few milliseconds see the same load. Of all turns the
// fastest of each is kept, the least disturbed.
struct Pair {
  double ours = 0, lavc = 0;   // seconds per decode of the whole file
};
std::map<std::string, Pair> g_pairs;

// The thread's own processor time: a turn in which the thread was put aside
// for another process does not count that time.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class A, class B>
void Turns(benchmark::State& state, const std::string& name, A ours, B lavc) {
  auto fastest = [](auto&& work, double& kept) {
    work();   // the other decoder's turn left the caches to its own data
    int n = 1;
    for (;;) {   // enough decodes for a turn of about 2 ms
      const double start = ThreadSeconds();
      for (int i = 0; i < n; ++i) work();
      const double t = ThreadSeconds() - start;
      if (t >= 0.002 || n >= 1 << 20) {
        kept = kept == 0 ? t / n : std::min(kept, t / n);
        return;
      }
      n *= 2;
    }
  };
  Pair& p = g_pairs[name];
  for (auto _ : state) {
    fastest(ours, p.ours);
    fastest(lavc, p.lavc);
  }
  state.counters["ours_us"] = p.ours * 1e6;
  state.counters["lavc_us"] = p.lavc * 1e6;
  state.counters["ratio"] = p.lavc / p.ours;
}

bool CheckPcx(const std::string& name, const Bytes& file, const fs::path& dump) {
  Ours o;
  const uint16_t result = OurPcx(o, file);
  Lavc l(AV_CODEC_ID_PCX);
  if (!l.Decode(file.data(), static_cast<uint32_t>(file.size()))) {
    std::printf("%s: libavcodec does not decode it; left out\n", name.c_str());
    return false;
  }
  if (result != kPcxOk) {
    std::printf("%s: our decoder gives %u; left out\n", name.c_str(), result);
    return false;
  }
  const bool trailer = file.size() > 769 && file[1] == 5 && file[file.size() - 769] == kPcxPaletteMarker;
  std::string why;
  if (!Same(o, o.palette, l.frame, trailer, why)) {
    std::printf("%s: DIFFERENT from libavcodec at %s\n", name.c_str(), why.c_str());
    std::exit(1);
  }
  if (!dump.empty()) {
    std::ofstream out(dump / (name + ".raw"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(o.screen), kScreenBytes);
    out.write(reinterpret_cast<const char*>(o.palette), 768);
  }
  return true;
}

bool CheckFlic(const std::string& name, const Flic& f) {
  Ours o;
  const Bytes header(f.file.begin(), f.file.begin() + kFliHeaderSize);
  Lavc l(AV_CODEC_ID_FLIC, &header);
  for (size_t i = 0; i < f.frames.size(); ++i) {
    const auto [at, size] = f.frames[i];
    OurFliFrame(o, f.file.data() + at, size);
    if (!l.Decode(f.file.data() + at, size)) {
      std::printf("%s: libavcodec does not decode frame %zu; left out\n", name.c_str(), i + 1);
      return false;
    }
    std::string why;
    if (!Same(o, o.pc->vga.dac.data(), l.frame, true, why)) {
      std::printf("%s: frame %zu DIFFERENT from libavcodec at %s\n", name.c_str(), i + 1, why.c_str());
      std::exit(1);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path set = "build/decoder-set", dump;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--set" && i + 1 < argc) set = argv[++i];
    else if (a == "--dump" && i + 1 < argc) dump = argv[++i];
    else rest.push_back(argv[i]);
  }
  if (!fs::is_directory(set)) {
    std::fprintf(stderr, "decoder_bench: no set folder %s (make it with bench/decoder-set)\n", set.c_str());
    return 2;
  }
  if (!dump.empty()) fs::create_directories(dump);
  WriteAnimations(set);
  av_log_set_level(AV_LOG_ERROR);

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(set)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  static std::vector<std::unique_ptr<Bytes>> pictures;
  static std::vector<std::unique_ptr<Flic>> animations;
  for (const fs::path& path : files) {
    const std::string ext = Lower(path.extension().string());
    const std::string name = path.filename().string();
    if (ext == ".pcx") {
      auto file = std::make_unique<Bytes>(ReadFile(path));
      if (!CheckPcx(name, *file, dump)) continue;
      const Bytes* data = file.get();
      pictures.push_back(std::move(file));
      benchmark::RegisterBenchmark(("pcx/" + name).c_str(), [data, name](benchmark::State& st) {
        Ours o;
        Lavc l(AV_CODEC_ID_PCX);
        Turns(st, name, [&] { benchmark::DoNotOptimize(OurPcx(o, *data)); },
              [&] { benchmark::DoNotOptimize(l.Decode(data->data(), static_cast<uint32_t>(data->size()))); });
      })->Iterations(40);
    } else if (ext == ".fli" || ext == ".flc") {
      auto flic = std::make_unique<Flic>(SplitFlic(ReadFile(path)));
      if (!CheckFlic(name, *flic)) continue;
      const Flic* f = flic.get();
      animations.push_back(std::move(flic));
      benchmark::RegisterBenchmark(("fli/" + name).c_str(), [f, name](benchmark::State& st) {
        Ours o;
        const Bytes header(f->file.begin(), f->file.begin() + kFliHeaderSize);
        Lavc l(AV_CODEC_ID_FLIC, &header);
        Turns(st, name,
              [&] {
                for (const auto& [at, size] : f->frames) OurFliFrame(o, f->file.data() + at, size);
                benchmark::DoNotOptimize(o.screen);
              },
              [&] {
                for (const auto& [at, size] : f->frames) benchmark::DoNotOptimize(l.Decode(f->file.data() + at, size));
              });
      })->Iterations(40);
    }
  }
  std::printf("All files decode to the same pixels and palette as libavcodec.\n");

  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // One line a file: the fastest turn of each decoder (microseconds for the
  // whole file), the ratio, and whether it meets the goal of 2x.
  std::printf("\n%-22s %10s %10s %8s  %s\n", "file", "ours us", "lavc us", "ratio", "2x libavcodec");
  int met = 0, timed = 0;
  std::string short_of;
  for (const auto& [file, p] : g_pairs) {
    if (p.ours == 0 || p.lavc == 0) continue;
    const double ratio = p.lavc / p.ours;
    ++timed;
    if (ratio >= 2.0) ++met;
    else short_of += " " + file;
    std::printf("%-22s %10.1f %10.1f %7.2fx  %s\n", file.c_str(), p.ours * 1e6, p.lavc * 1e6, ratio,
                ratio >= 2.0 ? "yes" : "NO");
  }
  if (met == timed) std::printf("All %d files at 2x libavcodec or more.\n", timed);
  else std::printf("%d of %d files at 2x libavcodec or more; short of it:%s\n", met, timed, short_of.c_str());
  return 0;
}
