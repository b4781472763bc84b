// One run of one module on its own machine, as the host program drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/module.h"
#include "host/display.h"
#include "host/display.h"
#include "host/options.h"
#include "host/run_setup.h"
#include "platform/machine.h"

class GifRecorder;
class ProgressLine;
class VideoRecorder;
#include "host/presenter.h"

struct RunReport {
  int exit_code = 0;
  // Why the run ended: "exit" (the module ended by itself), "timeout" (--timeout
  // stopped it mid-run) or "signal" (asked to stop by a signal; it then ended).
  std::string ended_by = "exit";
  double virtual_seconds = 0;
  uint32_t input_polls = 0;
  uint8_t video_mode = 0;
  bool timer_vector_restored = false;
  uint32_t pit_divisor = 0;
  bool keyboard_vector_restored = false;
  bool mouse_callback_removed = false;
  int keys_in_buffer = 0;
  std::vector<std::string> text_lines;
  std::string description;
};

std::string ReportJson(const RunReport& report);

class Session : public HostLink {
 public:
  // `presenter` may be null: headless.
  Session(const ModuleInfo& module, const HostOptions& options, std::unique_ptr<Presenter> presenter = nullptr);
  ~Session() override;

  // Runs the module to its end. Returns its exit code (124 after --timeout).
  int Run();
  // Files the run was asked to write (snapshots, report, recording); false with
  // a message on the first that fails.
  bool WriteOutputs(std::string& error);
  // False, with the first message, if an output could not be started (a video
  // file that cannot be created); the host then does not run the module.
  bool OutputsReady(std::string& error) const;

  Pc& pc() { return *pc_; }
  const RunReport& report() const { return report_; }
  // How many times the window was drawn (whole or in part).
  uint64_t presents() const { return presents_; }
  // The window was destroyed from outside or the display connection was lost.
  bool window_lost() const { return window_lost_; }

  // Called right before every input poll, for tests and tools.
  std::function<void(Pc&, uint32_t)> on_poll;
  // Ask the module to end as a keystroke would (window closed, SIGTERM);
  // `why` is what the report's ended_by says, empty for the module's own exit.
  void RequestStop(const char* why = "");

  void Service(Pc& pc) override;
  void InputPoll(Pc& pc, uint32_t number) override;
  void TextLine(Pc& pc, const std::string& line) override;

 private:
  void TakeSnapshot(const SnapshotRequest& request);
  void Schedule();
  void Present();
  void Record();
  void RecordVideo(uint64_t until);
  bool OpenRecording(int width, int height);
  uint64_t BytesRecorded() const;
  // Sleeps while virtual time is more than `slack` wall-clock seconds ahead.
  void PaceToWallClock(double slack);
  void PumpHostInput();
  void PressEscape();
  void FillReport(int code);

  const ModuleInfo& module_;
  HostOptions options_;
  std::unique_ptr<Pc> pc_;
  std::unique_ptr<Presenter> presenter_;
  std::vector<std::unique_ptr<GifRecorder>> gifs_;   // opened at the first graphics frame
  std::vector<std::pair<Picture, uint64_t>> held_frames_;   // text frames before it
  std::vector<std::unique_ptr<VideoRecorder>> videos_;   // a frame at every retrace
  uint64_t next_video_frame_ = 0;   // the retrace the videos take next
  bool stopped_for_recording_ = false;
  std::unique_ptr<ProgressLine> progress_;   // headless, on a terminal
  RunReport report_;
  std::vector<std::string> errors_;
  std::vector<std::string> start_errors_;
  size_t next_timed_snapshot_ = 0;
  std::vector<SnapshotRequest> timed_;
  uint64_t next_frame_ = 0;          // next retrace at which to present or record
  uint64_t next_present_ = 0;
  uint64_t next_record_ = 0;
  Picture picture_;   // reused: presents come 60 times a second
  struct RowColours {
    uint64_t bits[4] = {0, 0, 0, 0};
  };
  std::vector<RowColours> row_colours_;   // the colours each row of picture_ uses
  static constexpr int kBlocksPerRow = 640 / kChangeBlock;
  std::vector<RowColours> block_colours_;   // the colours of each block of columns of a row
  std::vector<uint8_t> colours_stale_;      // per row: drawn since its colours were worked out
  VgaChanges changes_;
  int refresh_hz_ = 60;
  uint64_t presents_ = 0;
  bool window_lost_ = false;
  bool presented_once_ = false;
  uint64_t timeout_at_ = UINT64_MAX;
  uint64_t stop_deadline_ = UINT64_MAX;
  uint64_t next_stop_key_ = UINT64_MAX;   // Escape again until the module ends
  bool stopping_ = false;
  std::string stop_reason_;
  double wall_start_ = 0;
  uint64_t virtual_start_ = 0;
};
