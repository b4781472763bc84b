#include "host/web/web_run.h"

#include <emscripten.h>

#include <algorithm>
#include <utility>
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

// The smallest box [x0, x1) x [y0, y1) holding every pixel that differs; false if none does.
bool ChangedBox(const Picture& a, const Picture& b, int& x0, int& y0, int& x1, int& y1) {
  const int w = b.width, h = b.height;
  y0 = 0;
  while (y0 < h && std::memcmp(&a.pixels[static_cast<size_t>(y0) * w], &b.pixels[static_cast<size_t>(y0) * w], w) == 0) ++y0;
  if (y0 == h) return false;
  y1 = h;
  while (std::memcmp(&a.pixels[static_cast<size_t>(y1 - 1) * w], &b.pixels[static_cast<size_t>(y1 - 1) * w], w) == 0) --y1;
  x0 = w;
  x1 = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* p = &a.pixels[static_cast<size_t>(y) * w];
    const uint8_t* q = &b.pixels[static_cast<size_t>(y) * w];
    int l = 0, r = w;
    while (l < x0 && p[l] == q[l]) ++l;
    while (r > x1 && p[r - 1] == q[r - 1]) --r;
    x0 = std::min(x0, l);
    x1 = std::max(x1, r);
  }
  return true;
}

}  // namespace

// The page's side: the canvas, snapshots and text lines go to Module's hooks.
EM_JS(void, mvx_present, (const uint8_t* rgba, int width, int height, int x, int y, int w, int h), {
  const canvas = Module['canvas'];
  if (!canvas) return;
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d', {willReadFrequently: true});
  const image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
  context.putImageData(image, 0, 0, x, y, w, h);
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
  std::swap(previous_, picture_);
  RenderPicture(pc, picture_);
  // Only the box that changed goes to the canvas: the browser then composites
  // only that, and a small sprite over a still picture costs little.
  int x0 = 0, y0 = 0, x1 = picture_.width, y1 = picture_.height;
  const bool same_frame = previous_.width == picture_.width && previous_.height == picture_.height &&
                          previous_.rgb == picture_.rgb && rgba_.size() == picture_.pixels.size() * 4;
  if (same_frame && !ChangedBox(previous_, picture_, x0, y0, x1, y1)) return;
  // Through the DAC once per present: one table of 256 canvas pixels.
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i) {
    lut[i] = 0xFF000000u | static_cast<uint32_t>(picture_.rgb[i * 3]) |
             (static_cast<uint32_t>(picture_.rgb[i * 3 + 1]) << 8) | (static_cast<uint32_t>(picture_.rgb[i * 3 + 2]) << 16);
  }
  rgba_.resize(picture_.pixels.size() * 4);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* in = picture_.pixels.data() + static_cast<size_t>(y) * picture_.width;
    uint8_t* out = rgba_.data() + (static_cast<size_t>(y) * picture_.width) * 4;
    for (int x = x0; x < x1; ++x) std::memcpy(out + x * 4, &lut[in[x]], 4);
  }
  mvx_present(rgba_.data(), picture_.width, picture_.height, x0, y0, x1 - x0, y1 - y0);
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
