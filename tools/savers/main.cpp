// savers: the shell's saver chooser on a desktop. Lists the modules found in a
// folder by their signatures, runs one in a window, shows them all in turn as
// a demo reel, or writes a preview picture of each without a display.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tools/savers/catalog.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: savers [options] [FOLDER] [NUMBER|NAME] [-- module options]\n"
    "Lists the screen-saver modules in FOLDER (default: the folder this program is in),\n"
    "found as the MenuVox shell finds them, by the saver signature in each executable.\n"
    "With a NUMBER or NAME from the list, runs that module in a window.\n"
    "  --demo S         show every module in turn for S seconds each, in a window\n"
    "  --previews DIR   no window: run every module headless and write DIR/<name>.png\n"
    "                   (with --gif also DIR/<name>.gif), S seconds in (default 4)\n"
    "  --seconds S      how far into each module the previews are taken (default 4)\n"
    "  --gif            with --previews: an animated GIF of each as well\n"
    "  --media DIR      the modules' C: drive (MENUVOX.INI, pictures, animations);\n"
    "                   default: FOLDER/../sample or FOLDER/../share/menuvox-savers/sample\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "Options after -- go to the module (see its --help). Modules whose signature is\n"
    "missing, doubled or malformed are reported and not listed.\n";

volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wl != nullptr && *wl != 0);
}

std::string SelfFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

bool ParseSeconds(const char* text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != 0 || !(v > 0) || v > 3600) return false;
  out = v;
  return true;
}

// Runs argv; ends it with SIGTERM after `seconds` (0: never) or when the
// chooser is interrupted. Returns the exit status, 128+signal when killed.
int RunModule(const std::vector<std::string>& args, double seconds) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("savers: fork");
    return 1;
  }
  if (child == 0) {
    execv(argv[0], argv.data());
    std::fprintf(stderr, "savers: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool terminated = false;
  auto term_at = Clock::time_point::max();
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    const auto now = Clock::now();
    const bool due = seconds > 0 && now - start >= std::chrono::duration<double>(seconds);
    if (!terminated && (due || g_interrupted)) {
      kill(child, SIGTERM);   // the module fades out and ends, as under XScreenSaver
      terminated = true;
      term_at = now;
    } else if (terminated && now - term_at > std::chrono::seconds(5)) {
      kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PrintList(const std::string& folder, const SaverCatalog& c) {
  std::printf("Screen savers in %s:\n", folder.c_str());
  size_t width = 4;
  for (const auto& m : c.modules) width = std::max(width, m.name.size());
  int n = 0;
  for (const auto& m : c.modules) std::printf("  %2d  %-*s  %s\n", ++n, int(width), m.name.c_str(), m.description.c_str());
  if (c.modules.empty()) std::printf("  (none)\n");
  if (!c.problems.empty()) {
    std::printf("Not listed:\n");
    for (const auto& p : c.problems) std::printf("  %s: %s\n", p.name.c_str(), p.reason.c_str());
  }
  if (!c.unsigned_programs.empty()) {
    std::printf("Programs without a saver signature:");
    for (const auto& u : c.unsigned_programs) std::printf(" %s", u.c_str());
    std::printf("\n");
  }
}

const SaverEntry* Choose(const SaverCatalog& c, const std::string& choice) {
  char* end = nullptr;
  const long n = std::strtol(choice.c_str(), &end, 10);
  if (!choice.empty() && *end == 0) {
    return n >= 1 && n <= long(c.modules.size()) ? &c.modules[size_t(n - 1)] : nullptr;
  }
  for (const auto& m : c.modules)
    if (m.name == choice) return &m;
  return nullptr;
}

bool HasOption(const std::vector<std::string>& args, const std::string& name) {
  for (const auto& a : args)
    if (a == name || a.rfind(name + "=", 0) == 0) return true;
  return false;
}

// A DOS program is listed, but runs on DOS or in DOSBox, not here.
bool IsDosProgram(const SaverEntry& m) {
  return m.name.size() > 4 && (m.name.compare(m.name.size() - 4, 4, ".EXE") == 0 ||
                               m.name.compare(m.name.size() - 4, 4, ".exe") == 0);
}

std::vector<std::string> ModuleCommand(const SaverEntry& m, const std::string& media,
                                       const std::vector<std::string>& extra) {
  std::vector<std::string> args{m.path};
  if (!media.empty() && !HasOption(extra, "--drive")) args.push_back("--drive=C=" + media);
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, choice, media, previews;
  double demo = 0, seconds = 4;
  bool gif = false;
  std::vector<std::string> extra, positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "savers: %s: missing value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--") {
      extra.assign(argv + i + 1, argv + argc);
      break;
    } else if (a == "--help") {
      std::printf("%s", kUsage);
      return 0;
    } else if (a == "--version") {
      std::printf("savers (MenuVox screen savers) 1.0.0 - the saver chooser\n");
      return 0;
    } else if (a == "--demo") {
      const char* v = value("--demo");
      if (!ParseSeconds(v, demo)) {
        std::fprintf(stderr, "savers: --demo: expected seconds from 0 to 3600, got '%s'\n", v);
        return 2;
      }
    } else if (a == "--seconds") {
      const char* v = value("--seconds");
      if (!ParseSeconds(v, seconds)) {
        std::fprintf(stderr, "savers: --seconds: expected seconds from 0 to 3600, got '%s'\n", v);
        return 2;
      }
    } else if (a == "--previews") {
      previews = value("--previews");
    } else if (a == "--media") {
      media = value("--media");
    } else if (a == "--gif") {
      gif = true;
    } else if (a.size() > 1 && a[0] == '-' && !(a.size() > 1 && a[1] >= '0' && a[1] <= '9')) {
      std::fprintf(stderr, "savers: %s: unknown option (see --help)\n", a.c_str());
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  std::error_code ec;
  if (!positional.empty() && fs::is_directory(positional.front(), ec)) {
    folder = positional.front();
    positional.erase(positional.begin());
  }
  if (positional.size() > 1) {
    std::fprintf(stderr, "savers: one module at a time, got '%s' and '%s' (is '%s' a folder?)\n",
                 positional[0].c_str(), positional[1].c_str(), positional[0].c_str());
    return 2;
  }
  if (!positional.empty()) choice = positional.front();
  if (folder.empty()) folder = SelfFolder();
  if (media.empty()) {
    for (const char* guess : {"../sample", "../share/menuvox-savers/sample"}) {
      const fs::path p = fs::path(folder) / guess;
      if (fs::is_directory(p, ec)) {
        media = fs::weakly_canonical(p, ec).string();
        break;
      }
    }
  } else if (!fs::is_directory(media, ec)) {
    std::fprintf(stderr, "savers: --media: '%s' is not a folder\n", media.c_str());
    return 2;
  }

  SaverCatalog catalog;
  std::string error;
  if (!ScanSaverFolder(folder, catalog, error)) {
    std::fprintf(stderr, "savers: %s\n", error.c_str());
    return 2;
  }

  struct sigaction sa{};
  sa.sa_handler = &OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  if (!previews.empty()) {
    if (!fs::is_directory(previews, ec) && !fs::create_directories(previews, ec)) {
      std::fprintf(stderr, "savers: --previews: cannot make the folder '%s'\n", previews.c_str());
      return 2;
    }
    int failures = 0;
    char at[32], end[32];
    std::snprintf(at, sizeof at, "%g", seconds);
    std::snprintf(end, sizeof end, "%g", seconds + 0.05);
    for (const auto& m : catalog.modules) {
      if (g_interrupted) break;
      if (IsDosProgram(m)) {
        std::printf("  %-12s (a DOS program: no preview here)\n", m.name.c_str());
        continue;
      }
      const std::string png = (fs::path(previews) / (m.name + ".png")).string();
      std::vector<std::string> args = ModuleCommand(m, media, extra);
      args.insert(args.begin() + 1, {"--headless", "--time", "12:00", "--input", std::string(end) + ":key=Escape",
                                     "--snapshot", std::string(at) + "=" + png, "--timeout", "600"});
      if (gif) args.insert(args.begin() + 1, {"--record", (fs::path(previews) / (m.name + ".gif")).string()});
      const int code = RunModule(args, 0);
      std::printf("  %-12s %s%s%s\n", m.name.c_str(), png.c_str(), gif ? " and .gif" : "",
                  code == 0 ? "" : (" (exit code " + std::to_string(code) + ")").c_str());
      failures += code != 0;
    }
    std::printf("Previews of %zu modules in %s\n", catalog.modules.size(), previews.c_str());
    return failures == 0 ? 0 : 1;
  }

  if (demo > 0) {
    if (!HaveDisplay()) {
      std::fprintf(stderr, "savers: --demo needs a display (try --previews DIR)\n");
      return 2;
    }
    if (catalog.modules.empty()) {
      std::fprintf(stderr, "savers: no modules in %s\n", folder.c_str());
      return 1;
    }
    int n = 0;
    for (const auto& m : catalog.modules) {
      if (g_interrupted) break;
      std::printf("[%d/%zu] %s - %s\n", ++n, catalog.modules.size(), m.name.c_str(), m.description.c_str());
      std::fflush(stdout);
      if (IsDosProgram(m)) continue;
      RunModule(ModuleCommand(m, media, extra), demo);
    }
    return 0;
  }

  if (choice.empty()) {
    PrintList(folder, catalog);
    return 0;
  }
  const SaverEntry* m = Choose(catalog, choice);
  if (m == nullptr) {
    std::fprintf(stderr, "savers: no module '%s' in %s (run savers %s for the list)\n", choice.c_str(),
                 folder.c_str(), folder.c_str());
    return 1;
  }
  if (IsDosProgram(*m)) {
    std::fprintf(stderr, "savers: %s is a DOS program: run it on DOS beside the shell, or in DOSBox (make run-dos)\n",
                 m->name.c_str());
    return 1;
  }
  if (!HaveDisplay()) {
    std::fprintf(stderr, "savers: no display to show %s in (try --previews DIR)\n", m->name.c_str());
    return 2;
  }
  std::printf("%s - %s: press a key or move the mouse to end it.\n", m->name.c_str(), m->description.c_str());
  std::fflush(stdout);
  return RunModule(ModuleCommand(*m, media, extra), 0);
}
