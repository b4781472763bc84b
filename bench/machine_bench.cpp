// Headless speed: virtual seconds per host second (goal: 1000 or more), and
// every module's host time for 100 virtual seconds: what the machine and the
// module cost in any way of running, the window included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "frame/lifecycle.h"
#include "host/session.h"
#include "savers/babywalk/babywalk.h"
#include "savers/blood/blood.h"
#include "savers/fliplay/fliplay.h"
#include "savers/lineart/lineart.h"
#include "savers/logomove/logomove.h"
#include "savers/logoscroll/logoscroll.h"
#include "savers/logosoft/logosoft.h"
#include "savers/logosoft2/logosoft2.h"
#include "savers/pcxview/pcxview.h"
#include "savers/shelllogo/shelllogo.h"
#include "savers/starfield/starfield.h"

namespace {

HostOptions Headless(double seconds) {
  HostOptions o;
  o.headless = true;
  o.time_hundredths = 12 * 360000;
  ScriptEvent escape;
  escape.at = static_cast<uint64_t>(seconds * kPitHz);
  escape.kind = ScriptEvent::Kind::KeyPress;
  escape.scan = 0x01;
  o.input.push_back(escape);
  o.drives.emplace_back('C', MVX_SAMPLE_DIR);   // the file players' media
  return o;
}

void Measure(benchmark::State& state, const ModuleInfo& module, double seconds) {
  double virtual_total = 0, host_total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Session session(module, Headless(seconds));
    session.Run();
    host_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    virtual_total += session.report().virtual_seconds;
  }
  state.counters["virtual_per_host_second"] = virtual_total / host_total;
}

// A saver-like frame: the whole back buffer to the screen and back, one tick per frame.
int CopyLoopMain(Pc& pc) {
  Saver& s = ModuleGlobals<Saver>(pc);
  BindSaver(s, pc);
  ConsoleStart(pc);
  StartTicks(s);
  StartGraphics(s);
  StartEvents(s);
  SetMode13(s);
  do {
    ResetTicks(s);
    ScreenToBack(s);
    BackToScreen(s);
    WaitTicks(s, 1);
  } while (!InputPoll(s));
  RestoreMode(s);
  return 0;
}

constexpr auto kCopyLoopSignature = MakeSaverSignature("\\\\SAVER\\ Copy loop //END/,MenuVox, bench");
const ModuleInfo kCopyLoop = {"copyloop", &CopyLoopMain, kCopyLoopSignature.bytes};

void BM_Blood(benchmark::State& state) { Measure(state, kBloodModule, 60); }
void BM_CopyLoop(benchmark::State& state) { Measure(state, kCopyLoop, 60); }

BENCHMARK(BM_Blood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLoop)->Unit(benchmark::kMillisecond);

// 100 virtual seconds of each module: the time per iteration is its host cost.
void BM_Module(benchmark::State& state, const ModuleInfo* module) { Measure(state, *module, 100); }
BENCHMARK_CAPTURE(BM_Module, babywalk, &kBabywalkModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, lineart, &kLineArtModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, logoscroll, &kLogoScrollModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, logosoft, &kLogoSoftModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, logosoft2, &kLogosoft2Module)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, logomove, &kLogoMoveModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, fliplay, &kFliplayModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, pcxview, &kPcxviewModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, shelllogo, &kShelllogoModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, starfield, &kStarfieldModule)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Module, blood, &kBloodModule)->Unit(benchmark::kMillisecond);

// starfield as a window runs it: its machine in mode 11h with the field full
// of stars (on the heap, as a run has it), and `evict_kb` KB that stand for
// the other programs that take the caches while the window sleeps.
struct StarfieldField {
  explicit StarfieldField(int64_t evict_kb)
      : machine(std::make_unique<Pc>(MachineConfig{})), other(static_cast<size_t>(evict_kb) * 1024) {
    Regs r;
    r.ax = 0x0011;
    Intr(pc(), 0x10, r);
    for (int i = 0; i < 400; ++i) StarFrame(pc(), stars);
  }
  Pc& pc() { return *machine; }
  void Frame() { StarFrame(pc(), stars); }
  // A sleep's worth of other programs: every cache line of `other` written over.
  void Evict() {
    for (size_t i = 0; i < other.size(); i += 64) other[i] = step;
    ++step;
  }

  std::unique_ptr<Pc> machine;
  Star stars[kStarCount] = {};
  std::vector<uint8_t> other;
  uint8_t step = 0;
};

// starfield's frames: a burst of frames after a sleep, so that the burst
// starts cold. The time is that of the frames alone.
void BM_StarfieldColdBursts(benchmark::State& state) {
  constexpr int kFramesPerBurst = 8;   // about 40 ms of virtual time
  StarfieldField field(state.range(0));
  VgaChanges changes;
  for (auto _ : state) {
    VgaTakeChanges(field.pc(), changes);
    field.Evict();
    benchmark::ClobberMemory();
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < kFramesPerBurst; ++f) field.Frame();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerBurst * kStarCount);
}
BENCHMARK(BM_StarfieldColdBursts)->Arg(0)->Arg(1024)->Arg(65536)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What a present of starfield's looks for: the changes since the last look
// after a frame (a few hundred stars erased and drawn, scattered over the
// screen), the caches taken by a sleep before the frame. The time is that of
// the look alone.
void BM_StarfieldChanges(benchmark::State& state) {
  StarfieldField field(state.range(0));
  VgaChanges changes;
  VgaTakeChanges(field.pc(), changes);
  for (auto _ : state) {
    field.Evict();
    field.Frame();
    benchmark::ClobberMemory();
    const auto start = std::chrono::steady_clock::now();
    VgaTakeChanges(field.pc(), changes);
    benchmark::DoNotOptimize(changes);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_StarfieldChanges)->Arg(0)->Arg(8192)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
