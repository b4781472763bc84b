#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/file_player.h"
#include "host/options.h"
#include "host/sdl_window.h"
#include "host/session.h"
#include "host/video_out.h"
#include "host/x_hack.h"

namespace {

void OnSignal(int signal) { RequestStopFromSignal(signal); }

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// First of all, so that a signal in the first milliseconds still ends the run
// through the module's exit path; one that came even earlier and waits blocked
// is taken now. SIGHUP and SIGINT stay ignored where the parent ignores them
// (nohup, a background job).
void InstallStopHandlers() {
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (s != SIGTERM && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
    sigaddset(&set, s);
  }
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// The Unix convention (XScreenSaver expects it): a program stopped by a signal
// ends by that signal, once it has cleaned up.
void EndBySignal(int signal) {
  std::fflush(nullptr);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wl != nullptr && *wl != 0);
}

// An output file must be writable before the module starts, not found out
// after a long run: an existing file is opened for writing (and left as it
// is), a new one is created and removed again.
bool CheckOutput(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    error = "cannot write " + path + ": no folder " + parent.string();
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  if (created) ::unlink(path.c_str());
  return true;
}

// Outputs that make a run without a window worth having.
bool HasHeadlessOutput(const HostOptions& o) {
  return !o.snapshots.empty() || !o.record.empty() || !o.report.empty() || o.timeout.has_value();
}

// A headless recording that nothing ends would grow by tens of megabytes a
// second until the disk is full.
bool RecordingEnds(const HostOptions& options, bool headless, std::string& error) {
  if (options.record.empty() || !headless || options.timeout || !options.input.empty()) return true;
  error = "--record: a headless run needs --timeout S or an --input event that ends it";
  return false;
}

}  // namespace

// Everything of a run, its temporary drive and its window included, is gone
// when this returns.
static int RunHost(int argc, char** argv, const ModuleInfo& module) {
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
    return 2;
  }
  const std::string description = SignatureDescription(module.signature);
  if (options.help) {
    std::printf("%s - %s\n%s", module.name, description.c_str(), HostOptionsHelp(module.name).c_str());
    return 0;
  }
  if (options.version) {
    std::printf("%s (MenuVox screen savers) 1.0.0 - %s\n", module.name, description.c_str());
    return 0;
  }
  bool ok = CheckOutput(options.report, error);
  for (const std::string& r : options.record) {
    ok = ok && CheckOutput(r, error);
    if (const VideoFormat* format = FindVideoFormat(r)) ok = ok && CheckVideoEncoder(*format, r, error);
  }
  for (const SnapshotRequest& s : options.snapshots) ok = ok && CheckOutput(s.file, error);
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
    return 2;
  }

  FileDrive file_drive;   // removed when the run is over
  if (!options.file.empty()) {
    error = CheckPlayerFile(module.name, options.file);
    if (error.empty()) file_drive.Build(module.name, options.file, error);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: --file: %s\n", module.name, error.c_str());
      return 2;
    }
    options.drives.emplace_back('C', file_drive.folder());
  }

  std::unique_ptr<Presenter> window;
  if (WantsHackWindow(options)) {
    UseHackDefaults(options);
    // Under XScreenSaver a hack that cannot draw must say so, not run unseen.
    uint64_t id = 0;
    WindowOptions w;
    w.smooth = options.smooth;
    if (FindHackWindow(options, id, error)) {
      w.foreign_window = id;
      window = OpenSdlWindow(w, error);
    }
    if (!window) {
      std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
      return 1;
    }
  } else if (!options.headless && HaveDisplay()) {
    WindowOptions w;
    w.title = description;
    w.scale = options.scale;
    w.fullscreen = options.fullscreen;
    w.smooth = options.smooth;
    window = OpenSdlWindow(w, error);
    if (!window && !HasHeadlessOutput(options)) {
      std::fprintf(stderr, "%s: %s; run it headless with --headless, or with --snapshot, --record, --report or --timeout\n",
                   module.name, error.c_str());
      return 2;
    }
    if (!window) std::fprintf(stderr, "%s: %s; running headless\n", module.name, error.c_str());
  } else if (!options.headless && !HasHeadlessOutput(options)) {
    // Unseen and unpaced it would run at full speed for ever.
    std::fprintf(stderr,
                 "%s: no display ($DISPLAY is not set); run it headless with --headless, or with --snapshot, "
                 "--record, --report or --timeout\n",
                 module.name);
    return 2;
  }

  if (!RecordingEnds(options, window == nullptr, error)) {
    std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
    return 2;
  }

  // A file-size limit then fails the write with a message instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  Session session(module, options, std::move(window));
  if (!session.OutputsReady(error)) {
    std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
    return 2;
  }
  int code = session.Run();
  if (code == 0 && options.file.empty() && IsFilePlayer(module.name)) {
    const std::string hint = FilePlayerHint(module.name, options, InstalledSampleFolder());
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
  }
  if (!session.WriteOutputs(error)) {
    std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
    if (code == 0) code = 2;
  }
  return code;
}

int HostMain(int argc, char** argv, const ModuleInfo& module) {
  InstallStopHandlers();
  const int code = RunHost(argc, argv, module);
  if (const int signal = StopSignal(); signal != 0) EndBySignal(signal);
  return code;
}
