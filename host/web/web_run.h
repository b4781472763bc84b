// One run of one module in the browser: the canvas for the monitor, the page's
// keys and mouse for input, virtual time held to the wall clock by yielding to
// the browser, or running free for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/module.h"
#include "host/display.h"
#include "host/options.h"
#include "platform/machine.h"

struct WebRunOptions {
  HostOptions host;
  bool free_running = false;   // test mode: no wall clock, snapshots to the page
};

// What the page gave us since the last look, in the window's terms.
struct WebInput {
  enum class Kind : uint8_t { Key, MouseMove, MouseButton } kind;
  uint8_t code = 0;   // set-1 make code, or button number
  bool down = false;
  int dx = 0, dy = 0;   // mouse driver units
};

class WebRun : public HostLink {
 public:
  WebRun(const ModuleInfo& module, const WebRunOptions& options);
  ~WebRun() override;

  // Runs the module to its end (yielding to the browser on the way) and
  // returns its exit code, 124 after --timeout or an unanswered stop.
  int Run();
  // Ends the module as a keystroke would, the way a SIGTERM does natively.
  void RequestStop();
  // Input from the page, taken in at the next host service.
  void Queue(const WebInput& in) { queued_.push_back(in); }
  bool running() const { return running_; }
  const Pc& pc() const { return *pc_; }

  void Service(Pc& pc) override;
  void InputPoll(Pc& pc, uint32_t number) override;
  void TextLine(Pc& pc, const std::string& line) override;

 private:
  void Schedule();
  void Present(bool force);
  void Snapshot(const SnapshotRequest& request);
  void PressEscape();
  void TakeInput();
  void Pace();
  void YieldToBrowser(double seconds);

  const ModuleInfo& module_;
  WebRunOptions options_;
  std::unique_ptr<Pc> pc_;
  std::vector<WebInput> queued_;
  std::vector<SnapshotRequest> timed_;
  size_t next_timed_ = 0;
  Picture picture_;
  Picture previous_;   // what the canvas shows
  std::vector<uint8_t> rgba_;
  uint64_t next_frame_ = 0;
  uint64_t next_present_ = 0;
  uint64_t last_fingerprint_ = 0;
  bool presented_once_ = false;
  uint64_t timeout_at_ = UINT64_MAX;
  uint64_t stop_deadline_ = UINT64_MAX;
  uint64_t next_stop_key_ = UINT64_MAX;
  bool stopping_ = false;
  bool running_ = false;
  double wall_start_ = 0;
  double last_yield_ = 0;
  uint64_t virtual_start_ = 0;
};
