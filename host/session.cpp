#include "host/session.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <thread>

#include "formats/signature/signature.h"
#include "host/display.h"
#include "host/host.h"
#include "host/gif_out.h"
#include "host/png_out.h"
#include "host/presenter.h"
#include "host/progress.h"
#include "host/text_screen.h"
#include "host/video_out.h"

namespace {

constexpr uint64_t kKeyHold = kScriptKeyHold;
constexpr uint64_t kHeadlessCheck = kPitHz / 10;  // how often a headless run looks at signals
constexpr uint64_t kStopGrace = 60ull * kPitHz;   // a module asked to stop gets this long
constexpr uint64_t kStopKeyRepeat = kPitHz / 4;
constexpr uint8_t kEscape = 0x01;
// How far virtual time may run ahead of the wall clock while nothing is shown:
// what a key can wait before the module sees it.
constexpr double kMostAhead = 0.04;

double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void JsonString(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

std::string ReportJson(const RunReport& r) {
  std::string out = "{";
  char buf[64];
  out += "\"exit_code\": " + std::to_string(r.exit_code);
  out += ", \"ended_by\": ";
  JsonString(out, r.ended_by);
  std::snprintf(buf, sizeof buf, "%.6f", r.virtual_seconds);
  out += ", \"virtual_seconds\": " + std::string(buf);
  out += ", \"input_polls\": " + std::to_string(r.input_polls);
  out += ", \"video_mode\": " + std::to_string(r.video_mode);
  out += std::string(", \"timer_vector_restored\": ") + (r.timer_vector_restored ? "true" : "false");
  out += ", \"pit_divisor\": " + std::to_string(r.pit_divisor);
  out += std::string(", \"keyboard_vector_restored\": ") + (r.keyboard_vector_restored ? "true" : "false");
  out += std::string(", \"mouse_callback_removed\": ") + (r.mouse_callback_removed ? "true" : "false");
  out += ", \"keys_in_buffer\": " + std::to_string(r.keys_in_buffer);
  out += ", \"text_lines\": [";
  for (size_t i = 0; i < r.text_lines.size(); ++i) {
    if (i != 0) out += ", ";
    JsonString(out, r.text_lines[i]);
  }
  out += "], \"description\": ";
  JsonString(out, r.description);
  out += "}\n";
  return out;
}

Session::Session(const ModuleInfo& module, const HostOptions& options, std::unique_ptr<Presenter> presenter)
    : module_(module), options_(options), presenter_(std::move(presenter)) {
  pc_ = std::make_unique<Pc>(MachineConfigFor(options_));
  Pc& pc = *pc_;
  pc.host = this;
  // What the shell showed when it started the module: the opening fade darkens it.
  PutTextScreen(pc, options_.text_screen ? *options_.text_screen : ShellTextScreen());

  QueueScriptInput(pc, options_.input);

  for (const SnapshotRequest& s : options_.snapshots) {
    if (s.when == SnapshotRequest::When::Time) timed_.push_back(s);
  }
  std::stable_sort(timed_.begin(), timed_.end(),
                   [](const SnapshotRequest& a, const SnapshotRequest& b) { return a.at < b.at; });
  if (options_.timeout) timeout_at_ = static_cast<uint64_t>(*options_.timeout * kPitHz + 0.5);
  // The recording's canvas is the size of the first graphics frame (text
  // frames before it are held back), 320x200 if there never is one.
  for (const std::string& file : options_.record) {
    if (const VideoFormat* format = FindVideoFormat(file)) {
      std::string error;
      std::unique_ptr<VideoRecorder> video = NewVideoRecorder(error);
      // The monitor's refresh rate, the same in every mode of the VGA model.
      if (video && video->Start(file, *format, options_.record_scale, kHorizontalHz, kLinesPerFrame, error)) {
        videos_.push_back(std::move(video));
      } else {
        start_errors_.push_back(error);
      }
    } else {
      gifs_.push_back(std::make_unique<GifRecorder>());
    }
  }
  next_video_frame_ = VgaNextRetraceStart(pc.now);
  if (!presenter_) progress_ = std::make_unique<ProgressLine>(module_.name, stderr, !options_.record.empty());
  report_.description = SignatureDescription(module_.signature);
  if (presenter_) refresh_hz_ = std::max(1, presenter_->RefreshHz());
  wall_start_ = WallSeconds();
  Schedule();
}

Session::~Session() = default;

void Session::Schedule() {
  Pc& pc = *pc_;
  uint64_t deadline = std::min({timeout_at_, stop_deadline_, next_stop_key_});
  if (next_timed_snapshot_ < timed_.size()) deadline = std::min(deadline, timed_[next_timed_snapshot_].at);
  if (presenter_ || !gifs_.empty()) {
    if (next_frame_ <= pc.now) next_frame_ = VgaNextRetraceStart(pc.now);
    deadline = std::min(deadline, next_frame_);
  }
  if (!videos_.empty()) deadline = std::min(deadline, next_video_frame_);
  if (!presenter_) deadline = std::min(deadline, (pc.now / kHeadlessCheck + 1) * kHeadlessCheck);
  pc.host_deadline = deadline;
  pc.Reschedule();
}

namespace {
volatile std::sig_atomic_t g_stop_requested = 0;
volatile std::sig_atomic_t g_stop_signal = 0;
}

void RequestStopFromSignal(int signal) {
  if (signal != 0 && g_stop_signal == 0) g_stop_signal = signal;
  g_stop_requested = 1;
}

int StopSignal() { return g_stop_signal; }

void Session::Service(Pc& pc) {
  // First, so that a run stopped at a retrace still has that frame.
  if (!videos_.empty()) RecordVideo(pc.now);
  if (progress_) {
    std::optional<uint64_t> bytes;
    if (!options_.record.empty()) bytes = BytesRecorded();
    progress_->Update(static_cast<double>(pc.now) / kPitHz, options_.timeout, bytes);
  }
  if (pc.now >= timeout_at_) throw HostStop{124};
  if (pc.now >= stop_deadline_) throw HostStop{124};
  if (pc.now >= next_stop_key_) PressEscape();
  while (next_timed_snapshot_ < timed_.size() && timed_[next_timed_snapshot_].at <= pc.now) {
    TakeSnapshot(timed_[next_timed_snapshot_++]);
  }
  // Before drawing: after a SIGTERM the window may already be gone.
  if (g_stop_requested) RequestStop(g_stop_signal != 0 ? "signal" : "");
  if ((presenter_ || !gifs_.empty()) && pc.now >= next_frame_) {
    if (presenter_) {
      PumpHostInput();
      if (!stopping_) Present();
    }
    if (!gifs_.empty()) Record();
    next_frame_ = VgaNextRetraceStart(pc.now);
  }
  if (g_stop_requested) RequestStop(g_stop_signal != 0 ? "signal" : "");
  // Between presents the machine may run a little ahead of the clock: the host
  // wakes for what it shows (on time, below) rather than for every retrace.
  if (presenter_ && !stopping_) PaceToWallClock(kMostAhead);
  Schedule();
}

void Session::RequestStop(const char* why) {
  if (stopping_) return;
  stopping_ = true;
  stop_reason_ = why != nullptr ? why : "";
  stop_deadline_ = pc_->now + kStopGrace;
  PressEscape();
}

// A module that was not listening for the first Escape (the FLI player hooks
// the keyboard only while it plays) gets another one every quarter second.
void Session::PressEscape() {
  Pc& pc = *pc_;
  pc.AddInput(PendingInput{pc.now, PendingInput::Kind::KeyByte, kEscape, 0, 0, 0, false});
  pc.AddInput(PendingInput{pc.now + kKeyHold, PendingInput::Kind::KeyByte, kEscape | 0x80, 0, 0, 0, false});
  next_stop_key_ = pc.now + kStopKeyRepeat;
  Schedule();
}

void Session::PumpHostInput() {
  std::vector<HostInput> inputs;
  Pc& pc = *pc_;
  presenter_->Poll(inputs, pc.mouse.max_x + 1, pc.mouse.max_y + 1);
  for (const HostInput& in : inputs) {
    switch (in.kind) {
      case HostInput::Kind::Key:
        pc.AddInput(PendingInput{pc.now, PendingInput::Kind::KeyByte,
                                 static_cast<uint8_t>(in.scan | (in.down ? 0 : 0x80)), 0, 0, 0, false});
        break;
      case HostInput::Kind::MouseMove:
        pc.AddInput(PendingInput{pc.now, PendingInput::Kind::MouseMove, 0, 0, static_cast<int16_t>(in.dx),
                                 static_cast<int16_t>(in.dy), false});
        break;
      case HostInput::Kind::MouseButton:
        pc.AddInput(PendingInput{pc.now, PendingInput::Kind::MouseButton, in.button, 0, 0, 0, in.down});
        break;
      case HostInput::Kind::Quit:
        RequestStop();
        break;
      case HostInput::Kind::WindowLost:
        // As a SIGTERM would: the module ends through its exit path and the report is written.
        if (!window_lost_) {
          window_lost_ = true;
          std::fprintf(stderr, "%s: %s; ending\n", module_.name, in.why);
        }
        RequestStop("window");
        break;
    }
  }
}

void Session::Present() {
  // Never more often than the host's display refreshes, and only on change.
  const uint64_t interval = kPitHz / static_cast<uint64_t>(std::max(1, refresh_hz_));
  if (presented_once_ && pc_->now + interval / 16 < next_present_) return;
  // Nobody sees a minimised window: the changes wait in the VGA model.
  if (!presenter_->Visible()) return;
  const bool repaint = presenter_->TakeRepaint();
  Pc& pc = *pc_;
  VgaChanges& changes = changes_;
  VgaTakeChanges(pc, changes);
  if (presented_once_ && !repaint && !changes.Any()) return;
  int width = 0, height = 0;
  PictureSize(pc, width, height);
  const bool whole = !presented_once_ || repaint || changes.all || width != picture_.width ||
                     height != picture_.height;
  const bool dac_changed = (changes.dac[0] | changes.dac[1] | changes.dac[2] | changes.dac[3]) != 0;
  // The picture's colours, worked out again only when the DAC changed.
  if (dac_changed || whole) Dac6ToRgb8(pc.vga.dac.data(), picture_.rgb.data());
  const size_t w = static_cast<size_t>(width);
  const int blocks = (width + kChangeBlock - 1) / kChangeBlock;
  const std::array<uint64_t, 2> all_blocks = {blocks >= 64 ? ~uint64_t{0} : (uint64_t{1} << blocks) - 1,
                                              blocks <= 64 ? 0 : (uint64_t{1} << (blocks - 64)) - 1};
  auto whole_row = [&](size_t i) {
    changes.left[i] = 0;
    changes.right[i] = static_cast<uint16_t>(width);
    changes.blocks[i] = all_blocks;
    changes.ends[i].fill(0);
  };
  if (whole) {
    RenderPicture(pc, picture_);
    row_colours_.assign(static_cast<size_t>(height), RowColours{});
    block_colours_.assign(static_cast<size_t>(height) * kBlocksPerRow, RowColours{});
    colours_stale_.assign(static_cast<size_t>(height), 1);
    changes.all = true;
  }
  // A DAC change repaints the blocks of columns that show a changed colour.
  // Which colours a row and its blocks show is worked out again only then,
  // for the rows drawn since.
  if (!whole) RenderPictureChanges(pc, picture_, changes);
  bool any = false;
  for (int y = 0; y < height; ++y) {
    const size_t i = static_cast<size_t>(y);
    if (whole) {
      whole_row(i);
      any = true;
      continue;
    }
    const uint8_t* row = picture_.pixels.data() + i * w;
    if (changes.RowChanged(y)) {
      changes.right[i] = static_cast<uint16_t>(std::min<int>(changes.right[i], width));
      changes.blocks[i][0] &= all_blocks[0];
      changes.blocks[i][1] &= all_blocks[1];
      colours_stale_[i] = 1;
    }
    if (!dac_changed) {
      any = any || changes.RowChanged(y);
      continue;
    }
    RowColours& used = row_colours_[i];
    RowColours* block_colours = block_colours_.data() + i * kBlocksPerRow;
    if (colours_stale_[i]) {
      colours_stale_[i] = 0;
      used = RowColours{};
      for (int b = 0; b < blocks; ++b) {
        RowColours& set = block_colours[b];
        set = RowColours{};
        const int end = std::min((b + 1) * kChangeBlock, width);
        for (int x = b * kChangeBlock; x < end; ++x) set.bits[row[x] >> 6] |= uint64_t{1} << (row[x] & 63);
        for (int k = 0; k < 4; ++k) used.bits[k] |= set.bits[k];
      }
    }
    if (changes.UsesChangedColour(used.bits)) {
      const bool every_colour = ((used.bits[0] & ~changes.dac[0]) | (used.bits[1] & ~changes.dac[1]) |
                                 (used.bits[2] & ~changes.dac[2]) | (used.bits[3] & ~changes.dac[3])) == 0;
      if (every_colour) {
        whole_row(i);
      } else {
        std::array<uint64_t, 2> m{};
        for (int b = 0; b < blocks; ++b) {
          if (changes.UsesChangedColour(block_colours[b].bits)) m[b >> 6] |= uint64_t{1} << (b & 63);
        }
        changes.MarkBlocks(y, m);
      }
    }
    any = any || changes.RowChanged(y);
  }
  for (int y = height; y < static_cast<int>(changes.left.size()); ++y) changes.Clear(y);
  if (!any) return;   // a colour no pixel uses
  presented_once_ = true;
  // Due times advance by whole intervals, so 70 Hz retraces give 60 presents a second.
  next_present_ = std::max(next_present_ + interval, pc.now);
  ++presents_;
  PaceToWallClock(0);   // shown when the monitor would show it
  if (whole) presenter_->Present(picture_);
  else presenter_->PresentChanges(picture_, changes);
}

void Session::Record() {
  // At most 25 frames a second: viewers show shorter GIF delays unevenly, and
  // the tick-paced savers draw 18.2 frames a second anyway.
  constexpr uint64_t kRecordInterval = kPitHz / 25;
  if (next_record_ != 0 && pc_->now + kRecordInterval / 16 < next_record_) return;
  next_record_ = std::max(next_record_ + kRecordInterval, pc_->now);
  Picture picture;
  RenderPicture(*pc_, picture);
  const uint64_t at = pc_->now * 100 / kPitHz;
  if (!gifs_.front()->IsOpen()) {
    constexpr size_t kMaxHeldFrames = 64;
    if (IsTextMode(pc_->VideoMode()) && held_frames_.size() < kMaxHeldFrames) {
      // Only changes need holding: the recorder lengthens a repeated frame.
      const bool same = !held_frames_.empty() && held_frames_.back().first.pixels == picture.pixels &&
                        held_frames_.back().first.rgb == picture.rgb;
      if (!same) held_frames_.emplace_back(std::move(picture), at);
      return;
    }
    const bool graphics = !IsTextMode(pc_->VideoMode());
    if (!OpenRecording(graphics ? picture.width : 320, graphics ? picture.height : 200)) return;
  }
  for (auto& gif : gifs_) gif->AddFrame(picture.pixels.data(), picture.width, picture.height, picture.rgb.data(), at);
}

bool Session::OpenRecording(int width, int height) {
  size_t i = 0;
  for (const std::string& file : options_.record) {
    if (IsVideoFile(file)) continue;
    std::string error;
    if (!gifs_[i]->Open(file, width, height, error)) {
      errors_.push_back(error);
      gifs_.erase(gifs_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    for (const auto& [held, at] : held_frames_) {
      gifs_[i]->AddFrame(held.pixels.data(), held.width, held.height, held.rgb.data(), at);
    }
    ++i;
  }
  held_frames_.clear();
  return !gifs_.empty();
}

// One frame per refresh of the monitor up to `until`; if the clock jumped over a
// retrace, the picture stood through it and is repeated.
void Session::RecordVideo(uint64_t until) {
  if (next_video_frame_ > until) return;
  Picture picture;
  RenderPicture(*pc_, picture);
  const bool graphics = !IsTextMode(pc_->VideoMode());
  while (next_video_frame_ <= until) {
    for (auto& video : videos_) video->AddFrame(picture, graphics);
    next_video_frame_ = VgaNextRetraceStart(next_video_frame_);
  }
  // A headless run is there for its files: one that cannot be written ends.
  if (!presenter_ && !stopped_for_recording_ &&
      std::any_of(videos_.begin(), videos_.end(), [](const auto& v) { return v->Failed(); })) {
    stopped_for_recording_ = true;
    RequestStop();
  }
}

uint64_t Session::BytesRecorded() const {
  uint64_t bytes = 0;
  for (const auto& gif : gifs_) bytes += gif->BytesWritten();
  for (const auto& video : videos_) bytes += video->BytesWritten();
  return bytes;
}

bool Session::OutputsReady(std::string& error) const {
  if (start_errors_.empty()) return true;
  error = start_errors_.front();
  return false;
}

void Session::PaceToWallClock(double slack) {
  const double speed = options_.speed > 0 ? options_.speed : 1.0;
  const double virtual_elapsed = static_cast<double>(pc_->now - virtual_start_) / kPitHz / speed;
  const double wall_elapsed = WallSeconds() - wall_start_;
  const double ahead = virtual_elapsed - wall_elapsed;
  if (ahead > std::max(slack, 0.0005)) {
    std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
  } else if (ahead < -0.25) {
    // The host fell behind (a slow machine, a suspended window): don't rush to catch up.
    wall_start_ = WallSeconds();
    virtual_start_ = pc_->now;
  }
}

void Session::InputPoll(Pc& pc, uint32_t number) {
  for (const SnapshotRequest& s : options_.snapshots) {
    if (s.when == SnapshotRequest::When::Poll && s.poll == number) TakeSnapshot(s);
  }
  if (on_poll) on_poll(pc, number);
}

void Session::TextLine(Pc&, const std::string& line) {
  if (progress_) progress_->Clear();
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Session::TakeSnapshot(const SnapshotRequest& request) {
  std::string error;
  if (request.png) {
    Picture picture;
    RenderPicture(*pc_, picture);
    if (!WriteIndexedPng(request.file, picture.width, picture.height, picture.pixels.data(), picture.rgb.data(),
                         error)) {
      errors_.push_back(error);
    }
  } else if (!WriteFile(request.file, RawDisplay(*pc_), error)) {
    errors_.push_back(error);
  }
}

void Session::FillReport(int code) {
  Pc& pc = *pc_;
  report_.exit_code = code;
  report_.virtual_seconds = static_cast<double>(pc.now) / kPitHz;
  report_.input_polls = pc.input_polls;
  report_.video_mode = pc.VideoMode();
  report_.timer_vector_restored = pc.vectors[0x08] == pc.bios_vectors[0x08];
  report_.keyboard_vector_restored = pc.vectors[0x09] == pc.bios_vectors[0x09];
  report_.mouse_callback_removed = pc.mouse.callback.IsNull();
  report_.pit_divisor = pc.pit.divisor;
  report_.keys_in_buffer = BiosKeysInBuffer(pc);
  report_.text_lines = pc.text_lines;
}

int Session::Run() {
  int code;
  std::string ended_by = "exit";
  try {
    code = RunProgram(*pc_, module_.main);
    if (!stop_reason_.empty()) ended_by = stop_reason_;
  } catch (const HostStop& stop) {
    code = stop.code;
    ended_by = stop_reason_.empty() ? "timeout" : stop_reason_;
  }
  pc_->host = nullptr;
  FillReport(code);
  report_.ended_by = ended_by;
  for (const SnapshotRequest& s : options_.snapshots) {
    if (s.when == SnapshotRequest::When::Exit) TakeSnapshot(s);
  }
  return code;
}

bool Session::WriteOutputs(std::string& error) {
  if (!gifs_.empty() && !gifs_.front()->IsOpen()) OpenRecording(320, 200);
  for (auto& gif : gifs_) {
    std::string e;
    if (!gif->Close(pc_->now * 100 / kPitHz, e)) errors_.push_back(e);
  }
  gifs_.clear();
  if (!videos_.empty()) {
    // What the monitor shows at the next refresh: the picture the run ended on.
    Picture picture;
    RenderPicture(*pc_, picture);
    const bool graphics = !IsTextMode(pc_->VideoMode());
    for (auto& video : videos_) {
      video->AddFrame(picture, graphics);
      std::string e;
      if (!video->Finish(e)) errors_.push_back(e);
    }
    videos_.clear();
  }
  for (const std::string& e : start_errors_) errors_.insert(errors_.begin(), e);
  start_errors_.clear();
  if (progress_) progress_->Clear();
  if (!options_.report.empty()) {
    const std::string json = ReportJson(report_);
    std::string e;
    if (!WriteFile(options_.report, std::vector<uint8_t>(json.begin(), json.end()), e)) errors_.push_back(e);
  }
  if (!errors_.empty()) {
    error = errors_.front();
    return false;
  }
  return true;
}
