// Runs the FLI player inside a small test module on the virtual PC and takes
// the screen, the DAC and the timing at every pointer poll it makes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "formats/fli/fli.h"
#include "frame/lifecycle.h"
#include "host/session.h"
#include "tools/flicwrite/flicwrite.h"

namespace fli_rig {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    path_ = fs::temp_directory_path() / ("mvx_fli_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  std::string Path() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path path_;
};

struct PlayArgs {
  std::string name = "A.FLI";
  int16_t speed = -1;
  uint8_t key_mode = 2;
  bool loop = true;
  uint16_t wait_before = 0;   // ticks of the standard rate before playback
  bool fast_timer_before = false;
};

// One pointer poll of the player: what the display showed after the frame.
struct Poll {
  uint64_t now;            // PIT clocks
  uint16_t ticks;          // the tick counter
  uint32_t divisor;        // the PIT's
  uint8_t id;              // pixel 0, the fixtures' frame mark
  std::vector<uint8_t> screen;   // only when asked for
  std::array<uint8_t, 768> dac;
};

// What was true right after PlayFli returned.
struct After {
  uint16_t result = 0;
  bool keyboard_vector_back = false;
  bool timer_back = false;       // INT 8 and the PIT as before playback
  uint8_t fast_flag = 0;
  bool heap_back = false;
  bool files_closed = false;
  int keys_in_buffer = 0;
  std::vector<uint8_t> screen;
  std::array<uint8_t, 768> dac{};
};

struct Outcome {
  int exit_code = 0;
  After after;
  std::vector<Poll> polls;
  RunReport report;
};

struct Globals {
  PlayArgs args;
  After after;
  Saver* saver = nullptr;
};
inline Globals g;

inline int PlayerMain(Pc& pc) {
  Saver& s = ModuleGlobals<Saver>(pc);
  BindSaver(s, pc);
  ConsoleStart(pc);
  StartTicks(s);
  StartGraphics(s);
  StartEvents(s);
  g.saver = &s;
  SetMode13(s);
  if (g.args.wait_before != 0) {
    ResetTicks(s);
    WaitTicks(s, g.args.wait_before);
  }
  if (g.args.fast_timer_before) SetFastTimer(s);
  const Vector int8 = pc.vectors[0x08], int9 = pc.vectors[0x09];
  const uint32_t divisor = pc.pit.divisor, heap = MaxAvail(pc);
  uint8_t name[256];
  name[0] = static_cast<uint8_t>(g.args.name.size());
  std::memcpy(name + 1, g.args.name.data(), name[0]);
  After& a = g.after;
  a.result = PlayFli(s, name, g.args.speed, g.args.key_mode, g.args.loop);
  a.keyboard_vector_back = pc.vectors[0x09] == int9;
  a.timer_back = pc.vectors[0x08] == int8 && pc.pit.divisor == divisor;
  a.fast_flag = s.ticks.fast_flag;
  a.heap_back = MaxAvail(pc) == heap;
  a.files_closed = true;
  for (const auto& f : pc.dos.files) a.files_closed = a.files_closed && f.file == nullptr;
  a.keys_in_buffer = BiosKeysInBuffer(pc);
  a.screen.assign(s.gfx.screen, s.gfx.screen + kScreenBytes);
  a.dac = pc.vga.dac;
  if (g.args.fast_timer_before) RestoreTimer(s);
  RestoreMode(s);
  return 0;
}

inline constexpr auto kSignature = MakeSaverSignature("\\\\SAVER\\ FLI test//END/,MenuVox, test");
inline const ModuleInfo kPlayerModule = {"flitest", &PlayerMain, kSignature.bytes};

struct RunOptions {
  std::vector<ScriptEvent> input;
  uint32_t stop_at_poll = 0;     // ask the run to stop (an Esc) at this poll
  bool keep_screens = false;
  std::optional<uint32_t> heap_kb;
  double timeout = 300;
  bool no_mouse = false;
};

inline ScriptEvent KeyAt(double at, ScriptEvent::Kind kind, uint8_t scan) {
  ScriptEvent e;
  e.at = static_cast<uint64_t>(at * kPitHz + 0.5);
  e.kind = kind;
  e.scan = scan;
  return e;
}
inline ScriptEvent MouseAt(double at, ScriptEvent::Kind kind, int16_t dx = 0, int16_t dy = 0) {
  ScriptEvent e;
  e.at = static_cast<uint64_t>(at * kPitHz + 0.5);
  e.kind = kind;
  e.dx = dx;
  e.dy = dy;
  return e;
}

inline Outcome Play(const TempDir& dir, const PlayArgs& args, const RunOptions& o = {}) {
  g = Globals{};
  g.args = args;
  HostOptions options;
  options.headless = true;
  options.drives = {{'C', dir.Path()}};
  options.time_hundredths = 12 * 360000;
  options.timeout = o.timeout;
  options.heap_kb = o.heap_kb;
  options.no_mouse = o.no_mouse;
  options.input = o.input;
  std::stable_sort(options.input.begin(), options.input.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
  Outcome out;
  Session session(kPlayerModule, options);
  session.on_poll = [&](Pc& pc, uint32_t n) {
    Poll p;
    p.now = pc.now;
    p.ticks = g.saver->ticks.counter;
    p.divisor = pc.pit.divisor;
    const uint8_t* screen = RealPtr(pc, 0xA000, 0);
    p.id = screen[0];
    if (o.keep_screens) p.screen.assign(screen, screen + kScreenBytes);
    p.dac = pc.vga.dac;
    out.polls.push_back(std::move(p));
    if (o.stop_at_poll != 0 && n == o.stop_at_poll) session.RequestStop();
  };
  out.exit_code = session.Run();
  out.after = g.after;
  out.report = session.report();
  return out;
}

// --- fixtures ---------------------------------------------------------------------

// A picture marked k in pixel 0, different enough from its neighbours that
// every delta has runs, skips and literals.
inline std::vector<uint8_t> FramePicture(int k) {
  std::vector<uint8_t> p(kScreenBytes);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      uint8_t v = static_cast<uint8_t>((x / 8 + y / 8) % 16 + 16 * (k % 4));
      if ((x + y * 3 + k * 11) % 37 < 5) v = static_cast<uint8_t>(x * 7 + y * 13 + k * 29);
      if (y >= 40 + k * 5 && y < 60 + k * 5 && x >= 100 && x < 220) v = static_cast<uint8_t>(200 + k);
      p[static_cast<size_t>(y * kScreenWidth + x)] = v;
    }
  }
  p[0] = static_cast<uint8_t>(k);
  return p;
}

// 6-bit palette whose channels differ, shifted by k.
inline std::array<uint8_t, 768> FramePalette(int k) {
  std::array<uint8_t, 768> pal{};
  for (int i = 0; i < 256; ++i) {
    pal[static_cast<size_t>(i * 3)] = static_cast<uint8_t>((i + k) & 63);
    pal[static_cast<size_t>(i * 3 + 1)] = static_cast<uint8_t>((i * 3 + k * 5) & 63);
    pal[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>((255 - i + k * 7) & 63);
  }
  return pal;
}

// The same palette with 8-bit components, as a COLOR_256 chunk holds them.
inline std::array<uint8_t, 768> FramePalette8(int k) {
  std::array<uint8_t, 768> pal = FramePalette(k);
  for (auto& v : pal) v = static_cast<uint8_t>((v << 2) | (v >> 4));
  return pal;
}

inline flicwrite::Chunk ChunkOf(uint16_t type, std::vector<uint8_t> data) {
  flicwrite::Chunk c;
  c.type = type;
  c.data = std::move(data);
  return c;
}

// Frames 1..n as whole BYTE_RUN pictures marked 1..n and a ring frame marked
// `ring_mark`, so that every poll tells which frame it followed.
inline std::vector<uint8_t> MarkedFli(int n, uint32_t speed, int ring_mark, bool with_ring = true,
                                      flicwrite::Format format = flicwrite::Format::Fli) {
  flicwrite::Header h;
  h.format = format;
  h.frames = static_cast<uint16_t>(n);
  h.speed = speed;
  std::vector<flicwrite::RawFrame> frames;
  for (int k = 1; k <= n; ++k) {
    flicwrite::RawFrame f;
    if (k == 1) {
      f.chunks.push_back(format == flicwrite::Format::Fli
                             ? ChunkOf(kChunkColor64, flicwrite::EncodePalette({}, FramePalette(0)))
                             : ChunkOf(kChunkColor256, flicwrite::EncodePalette({}, FramePalette8(0))));
    }
    f.chunks.push_back(ChunkOf(kChunkByteRun, flicwrite::EncodeByteRun(FramePicture(k))));
    frames.push_back(f);
  }
  if (with_ring) {
    flicwrite::RawFrame ring;
    ring.chunks.push_back(ChunkOf(kChunkByteRun, flicwrite::EncodeByteRun(FramePicture(ring_mark))));
    frames.push_back(ring);
  }
  return flicwrite::Assemble(h, frames);
}

// Small frames: each a DELTA_FLI that only sets pixel 0 to its mark.
inline std::vector<uint8_t> TinyFli(int n, uint16_t speed, flicwrite::Format format = flicwrite::Format::Fli) {
  flicwrite::Header h;
  h.format = format;
  h.frames = static_cast<uint16_t>(n);
  h.speed = speed;
  std::vector<flicwrite::RawFrame> frames;
  for (int k = 1; k <= n + 1; ++k) {
    const int mark = k <= n ? k : 0;
    flicwrite::RawFrame f;
    f.chunks.push_back(ChunkOf(kChunkDeltaFli, {0, 0, 1, 0, 1, 0, 0xFF, static_cast<uint8_t>(mark)}));
    frames.push_back(f);
  }
  return flicwrite::Assemble(h, frames);
}

// A frame for the writer with its chunks chosen.
inline flicwrite::Frame MakeFrame(std::vector<uint8_t> pixels, const std::array<uint8_t, 768>& palette,
                                  flicwrite::PixelChunk pixel_chunk, flicwrite::PaletteChunk palette_chunk) {
  return flicwrite::Frame{std::move(pixels), palette, pixel_chunk, palette_chunk};
}

}  // namespace fli_rig
