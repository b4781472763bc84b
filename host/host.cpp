#include "host/host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

  std::unique_ptr<Presenter> window;
  if (WantsHackWindow(options)) {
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
    if (!window) std::fprintf(stderr, "%s: %s; running headless\n", module.name, error.c_str());
  }

  std::signal(SIGINT, &OnSignal);
  std::signal(SIGTERM, &OnSignal);
  Session session(module, options, std::move(window));
  const int code = session.Run();
  if (!session.WriteOutputs(error)) {
    std::fprintf(stderr, "%s: %s\n", module.name, error.c_str());
    return code == 0 ? 2 : code;
  }
  return code;
}
