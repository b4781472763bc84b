#include "host/web/web_run.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "host/png_out.h"
#include "host/run_setup.h"
#include "host/text_screen.h"
#include "platform/vga.h"

namespace {

constexpr uint64_t kFreeCheck = kPitHz / 10;      // how often a free run looks at the wall clock
constexpr uint64_t kStopGrace = 60ull * kPitHz;   // a module asked to stop gets this long
constexpr uint64_t kStopKeyRepeat = kPitHz / 4;
constexpr uint8_t kEscape = 0x01;
// The page must stay alive while a module computes: it gets a turn at least this often.
constexpr double kMaxBusySeconds = 0.05;
// One yield costs the browser a few milliseconds: not worth it for less than this.
constexpr double kMinSleepSeconds = 0.004;
constexpr int kRefreshHz = 60;

double WallSeconds() { return emscripten_get_now() / 1000.0; }

}  // namespace

// The page's side: the canvas, snapshots and text lines go to Module's hooks.
EM_JS(void, mvx_present, (const uint8_t* rgba, int width, int height), {
  const canvas = Module['canvas'];
  if (!canvas) return;
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d', {willReadFrequently: true});
  context.putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height), 0, 0);
});

EM_JS(void, mvx_snapshot, (const char* name, const uint8_t* raw, int length, uint32_t poll, double at), {
  if (Module['onSnapshot']) Module['onSnapshot']({name: UTF8ToString(name), raw: HEAPU8.slice(raw, raw + length), poll: poll, at: at});
});

EM_JS(void, mvx_text_line, (const char* line), {
  if (Module['onTextLine']) Module['onTextLine'](UTF8ToString(line));
});

WebRun::WebRun(const ModuleInfo& module, const WebRunOptions& options) : module_(module), options_(options) {
  pc_ = std::make_unique<Pc>(MachineConfigFor(options_.host));
  Pc& pc = *pc_;
  pc.host = this;
  // What the shell showed when it started the module: the opening fade darkens it.
  PutTextScreen(pc, options_.host.text_screen ? *options_.host.text_screen : ShellTextScreen());
  QueueScriptInput(pc, options_.host.input);
  for (const SnapshotRequest& s : options_.host.snapshots) {
    if (s.when == SnapshotRequest::When::Time) timed_.push_back(s);
  }
  std::stable_sort(timed_.begin(), timed_.end(),
                   [](const SnapshotRequest& a, const SnapshotRequest& b) { return a.at < b.at; });
  if (options_.host.timeout) timeout_at_ = static_cast<uint64_t>(*options_.host.timeout * kPitHz + 0.5);
  wall_start_ = last_yield_ = WallSeconds();
  Schedule();
}

WebRun::~WebRun() = default;

void WebRun::Schedule() {
  Pc& pc = *pc_;
  uint64_t deadline = std::min({timeout_at_, stop_deadline_, next_stop_key_});
  if (next_timed_ < timed_.size()) deadline = std::min(deadline, timed_[next_timed_].at);
  if (options_.free_running) {
    deadline = std::min(deadline, (pc.now / kFreeCheck + 1) * kFreeCheck);
  } else {
    if (next_frame_ <= pc.now) next_frame_ = VgaNextRetraceStart(pc.now);
    deadline = std::min(deadline, next_frame_);
  }
  pc.host_deadline = deadline;
  pc.Reschedule();
}

void WebRun::Service(Pc& pc) {
  if (pc.now >= timeout_at_ || pc.now >= stop_deadline_) throw HostStop{124};
  if (pc.now >= next_stop_key_) PressEscape();
  while (next_timed_ < timed_.size() && timed_[next_timed_].at <= pc.now) Snapshot(timed_[next_timed_++]);
  if (options_.free_running) {
    // Deterministic: nothing from the page reaches the machine; the page only
    // gets a turn now and then, and sees the picture of that moment.
    if (WallSeconds() - last_yield_ > kMaxBusySeconds) {
      Present(true);
      YieldToBrowser(0);
    }
  } else {
    if (pc.now >= next_frame_) {
      TakeInput();
      if (!stopping_) Present(false);
      next_frame_ = VgaNextRetraceStart(pc.now);
    }
    Pace();
  }
  Schedule();
}

void WebRun::TakeInput() {
  Pc& pc = *pc_;
  for (const WebInput& in : queued_) {
    switch (in.kind) {
      case WebInput::Kind::Key:
        pc.AddInput(PendingInput{pc.now, PendingInput::Kind::KeyByte,
                                 static_cast<uint8_t>(in.code | (in.down ? 0 : 0x80)), 0, 0, 0, false});
        break;
      case WebInput::Kind::MouseMove:
        pc.AddInput(PendingInput{pc.now, PendingInput::Kind::MouseMove, 0, 0, static_cast<int16_t>(in.dx),
                                 static_cast<int16_t>(in.dy), false});
        break;
      case WebInput::Kind::MouseButton:
        pc.AddInput(PendingInput{pc.now, PendingInput::Kind::MouseButton, in.code, 0, 0, 0, in.down});
        break;
    }
  }
  queued_.clear();
}

void WebRun::RequestStop() {
  if (stopping_ || !running_) return;
  stopping_ = true;
  stop_deadline_ = pc_->now + kStopGrace;
  PressEscape();
}

// A module that was not listening for the first Escape (the FLI player hooks
// the keyboard only while it plays) gets another one every quarter second.
void WebRun::PressEscape() {
  Pc& pc = *pc_;
  pc.AddInput(PendingInput{pc.now, PendingInput::Kind::KeyByte, kEscape, 0, 0, 0, false});
  pc.AddInput(PendingInput{pc.now + kScriptKeyHold, PendingInput::Kind::KeyByte, kEscape | 0x80, 0, 0, 0, false});
  next_stop_key_ = pc.now + kStopKeyRepeat;
  Schedule();
}

void WebRun::Present(bool force) {
  Pc& pc = *pc_;
  // Never more often than the display refreshes, and only on change.
  constexpr uint64_t kInterval = kPitHz / kRefreshHz;
  if (!force && presented_once_ && pc.now + kInterval / 16 < next_present_) return;
  const uint64_t print = DisplayFingerprint(pc);
  if (presented_once_ && print == last_fingerprint_) return;
  presented_once_ = true;
  last_fingerprint_ = print;
  if (!force) next_present_ = std::max(next_present_ + kInterval, pc.now);
  RenderPicture(pc, picture_);
  // Through the DAC once per present: one table of 256 canvas pixels.
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i) {
    lut[i] = 0xFF000000u | static_cast<uint32_t>(picture_.rgb[i * 3]) |
             (static_cast<uint32_t>(picture_.rgb[i * 3 + 1]) << 8) | (static_cast<uint32_t>(picture_.rgb[i * 3 + 2]) << 16);
  }
  const size_t n = picture_.pixels.size();
  rgba_.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = lut[picture_.pixels[i]];
    std::memcpy(&rgba_[i * 4], &v, 4);
  }
  mvx_present(rgba_.data(), picture_.width, picture_.height);
}

void WebRun::Pace() {
  const double speed = options_.host.speed > 0 ? options_.host.speed : 1.0;
  const double virtual_elapsed = static_cast<double>(pc_->now - virtual_start_) / kPitHz / speed;
  const double now = WallSeconds();
  const double ahead = virtual_elapsed - (now - wall_start_);
  if (ahead > kMinSleepSeconds) {
    YieldToBrowser(ahead);
  } else if (ahead < -0.25) {
    // The page fell behind (a slow machine, a hidden tab): don't rush to catch up.
    wall_start_ = now;
    virtual_start_ = pc_->now;
    YieldToBrowser(0);
  } else if (now - last_yield_ > kMaxBusySeconds) {
    YieldToBrowser(0);
  }
}

void WebRun::YieldToBrowser(double seconds) {
  emscripten_sleep(static_cast<unsigned>(seconds * 1000.0));
  last_yield_ = WallSeconds();
}

void WebRun::InputPoll(Pc&, uint32_t number) {
  for (const SnapshotRequest& s : options_.host.snapshots) {
    if (s.when == SnapshotRequest::When::Poll && s.poll == number) Snapshot(s);
  }
}

void WebRun::TextLine(Pc&, const std::string& line) { mvx_text_line(line.c_str()); }

// The raw dump of the native --snapshot FILE.bin, with the canvas showing the
// same moment while the page looks at it.
void WebRun::Snapshot(const SnapshotRequest& request) {
  Present(true);
  const std::vector<uint8_t> raw = RawDisplay(*pc_);
  mvx_snapshot(request.file.c_str(), raw.data(), static_cast<int>(raw.size()), pc_->input_polls,
               static_cast<double>(pc_->now) / kPitHz);
}

int WebRun::Run() {
  running_ = true;
  int code;
  try {
    code = RunProgram(*pc_, module_.main);
  } catch (const HostStop& stop) {
    code = stop.code;
  }
  pc_->host = nullptr;
  running_ = false;
  for (const SnapshotRequest& s : options_.host.snapshots) {
    if (s.when == SnapshotRequest::When::Exit) Snapshot(s);
  }
  Present(true);
  return code;
}
