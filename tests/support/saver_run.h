// Runs a file-driven saver on a DOS drive and records what it showed: at every
// input poll (pixel 0, a fingerprint of the screen and of the DAC) and at every
// timer tick of the standard rate (the DAC).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/fli/fli_rig.h"
#include "host/session.h"

namespace saver_run {

struct PollShot {
  double seconds;
  uint8_t id;
  uint64_t screen_hash;
  uint64_t dac_hash;
};

struct Observed {
  int exit_code = 0;
  RunReport report;
  std::vector<PollShot> polls;
  std::vector<std::array<uint8_t, 768>> dac_per_tick;   // sampled in INT 8, before the module sees the tick
  std::vector<std::vector<uint8_t>> screen_per_tick;    // only when asked for
  std::vector<double> tick_seconds;
  // DOS handle slots ever used by then: the platform keeps a slot once a file
  // was opened, so the first tick with one tells when the first file was opened.
  std::vector<size_t> handle_slots_per_tick;
};

inline uint64_t Hash(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct TickObserver {
  Observed* out;
  bool screens;
};

inline void ObserveTick(Pc& pc, Regs& r, void* data) {
  auto& o = *static_cast<TickObserver*>(data);
  o.out->dac_per_tick.push_back(pc.vga.dac);
  o.out->tick_seconds.push_back(static_cast<double>(pc.now) / kPitHz);
  o.out->handle_slots_per_tick.push_back(pc.dos.files.size());
  if (o.screens) {
    const uint8_t* screen = RealPtr(pc, 0xA000, 0);
    o.out->screen_per_tick.emplace_back(screen, screen + kScreenBytes);
  }
  BiosInt08(pc, r, nullptr);
}

// args: host options after the program name (--drive etc. as the user gives them).
inline Observed RunSaver(const ModuleInfo& module, std::vector<std::string> args, bool tick_screens = false) {
  args.insert(args.begin(), module.name);
  args.insert(args.end(), {"--headless", "--time", "12:00:00.00", "--timeout", "120"});
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(static_cast<int>(argv.size()), argv.data(), options, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  Observed out;
  Session session(module, options);
  TickObserver observer{&out, tick_screens};
  // As if the BIOS's own timer handler were the observer.
  session.pc().vectors[0x08] = session.pc().bios_vectors[0x08] = Vector{&ObserveTick, &observer};
  session.on_poll = [&](Pc& pc, uint32_t) {
    const uint8_t* screen = RealPtr(pc, 0xA000, 0);
    out.polls.push_back(PollShot{static_cast<double>(pc.now) / kPitHz, screen[0], Hash(screen, kScreenBytes),
                                 Hash(pc.vga.dac.data(), 768)});
  };
  out.exit_code = session.Run();
  out.report = session.report();
  return out;
}

inline size_t Distinct(const std::vector<PollShot>& polls, uint64_t PollShot::*field) {
  std::vector<uint64_t> v;
  for (const auto& p : polls) v.push_back(p.*field);
  std::sort(v.begin(), v.end());
  return static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

// The time of the first tick after the first file was opened, or -1.
inline double FirstFileOpenedBy(const Observed& o) {
  for (size_t i = 0; i < o.handle_slots_per_tick.size(); ++i)
    if (o.handle_slots_per_tick[i] != 0) return o.tick_seconds[i];
  return -1;
}

inline void WriteText(const fli_rig::TempDir& dir, const std::string& name, const std::string& text) {
  dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// What every way out must leave: exit code 0, the text mode back, the vectors
// and the timer given back.
inline void ExpectClosedNormally(const Observed& o, const std::string& what = "") {
  EXPECT_EQ(o.exit_code, 0) << what;
  EXPECT_EQ(o.report.video_mode, 3) << what;
  EXPECT_TRUE(o.report.timer_vector_restored) << what;
  EXPECT_TRUE(o.report.keyboard_vector_restored) << what;
  EXPECT_TRUE(o.report.mouse_callback_removed) << what;
  EXPECT_EQ(o.report.pit_divisor, 65536u) << what;
  EXPECT_EQ(o.report.keys_in_buffer, 0) << what;
}

}  // namespace saver_run
