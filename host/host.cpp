#include "host/host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/file_player.h"
#include "host/options.h"
#include "host/sdl_window.h"
#include "host/session.h"
#include "host/x_hack.h"

namespace {

void OnSignal(int) { RequestStopFromSignal(); }

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wl != nullptr && *wl != 0);
}

// An output file's folder must be there before the module starts.
bool CheckOutput(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    error = "cannot write " + path + ": no folder " + parent.string();
    return false;
  }
  return true;
}

// Outputs that make a run without a window worth having.
bool HasHeadlessOutput(const HostOptions& o) {
  return !o.snapshots.empty() || !o.record.empty() || !o.report.empty() || o.timeout.has_value();
}

}  // namespace

int HostMain(int argc, char** argv, const ModuleInfo& module) {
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
  bool ok = CheckOutput(options.report, error) && CheckOutput(options.record, error);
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

  std::signal(SIGINT, &OnSignal);
  std::signal(SIGTERM, &OnSignal);
  Session session(module, options, std::move(window));
  const int code = session.Run();
  if (code == 0 && options.file.empty() && IsFilePlayer(module.name)) {
    const std::string hint = FilePlayerHint(module.name, options, InstalledSampleFolder());
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
  }
  if (!session.WriteOutputs(error)) {
    std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
    return code == 0 ? 2 : code;
  }
  return code;
}
