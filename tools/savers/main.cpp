// menuvox-savers: the shell's saver chooser on a desktop. Lists the modules
// found in a folder by their signatures, runs one in a window, shows them all
// in turn as a demo reel, writes a preview picture of each without a display,
// and registers them with XScreenSaver.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/savers/catalog.h"
#include "tools/savers/chooser_options.h"
#include "tools/savers/xscreensaver.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemDefaults = "/etc/X11/app-defaults/XScreenSaver";

// Walks the option table twice: once to find the widest left column, once to print, so the help
// texts line up whatever rows the table holds.
std::string Usage() {
  std::string u =
      "usage: menuvox-savers [options] [FOLDER] [NUMBER|NAME] [-- module options]\n"
      "Lists the screen-saver modules in FOLDER (default: where they are installed),\n"
      "found as the MenuVox shell finds them, by the saver signature in each executable.\n"
      "With a NUMBER or NAME from the list, runs that module in a window.\n";
  // Widest name plus value, with one blank between them. "--xscreensaver-defaults FILE" makes it
  // 28, so "--gif" is followed by 28 + 2 - 5 = 25 blanks. The padding below cannot go under 2,
  // because no left part is longer than this width.
  size_t width = 0;
  for (const auto& o : kChooserOptions)
    width = std::max(width, std::strlen(o.name) + (o.value ? std::strlen(o.value) + 1 : 0));
  for (const auto& o : kChooserOptions) {
    std::string left = o.name;
    if (o.value) left += std::string(" ") + o.value;
    u += "  " + left + std::string(width + 2 - left.size(), ' ') + o.help + "\n";
  }
  u += "Options after -- go to the module (see its --help).\n";
  return u;
}

// The handler does nothing but set this flag, as little else is allowed inside a signal handler.
// RunModule and the loops over the modules poll it.
volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// Either X11 or Wayland will do. A variable that is set but empty counts as not set.
bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wl != nullptr && *wl != 0);
}

// The link names the running binary itself, so the folder is right even when the program was found
// through PATH or started through a symbolic link. Without /proc the current folder stands in.
std::string SelfFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// Installed, the modules are in libexec beside bin/; in a build, beside the chooser.
std::string ModuleFolder() {
  // For a chooser in /usr/bin this tries /usr/bin/../libexec/menuvox-savers and returns it tidied
  // as /usr/libexec/menuvox-savers. When there is no such folder, the chooser's own folder is
  // taken.
  const fs::path self = SelfFolder();
  std::error_code ec;
  const fs::path installed = self / "../libexec/menuvox-savers";
  if (fs::is_directory(installed, ec)) return fs::weakly_canonical(installed, ec).string();
  return self.string();
}

// Binary mode keeps the bytes as they are, which matters because ChangeXScreenSaver writes the
// user's file back. When the file cannot be opened, out is left as it was.
bool ReadText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Quoted for the shell XScreenSaver runs a command through, when it must be.
std::string ShellWord(const std::string& s) {
  // Plain words stay unquoted. Inside single quotes only the quote itself is special, so each one
  // closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  if (s.find_first_of(" \t'\"\\$`;&|<>()*?[]#~") == std::string::npos) return s;
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// --register-xscreensaver and --unregister-xscreensaver.
int ChangeXScreenSaver(const SaverCatalog& catalog, const std::string& folder, const std::string& media,
                       const std::string& defaults_path, bool remove) {
  // The steps run from harmless to final: read the old file, work out the new text, keep a backup,
  // write a temporary file, rename it into place. A failure at any of them returns before the
  // user's file has been replaced.
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) {
    std::fprintf(stderr, "menuvox-savers: $HOME is not set: no ~/.xscreensaver to change\n");
    return 2;
  }
  const std::string file = (fs::path(home) / ".xscreensaver").string();
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing. It then fails the
  // regular-file test below and is refused, where otherwise it would be taken for a missing file
  // and started afresh.
  const bool exists = fs::exists(fs::symlink_status(file, ec));
  std::string text;
  if (exists && (!fs::is_regular_file(file, ec) || !ReadText(file, text))) {
    std::fprintf(stderr, "menuvox-savers: %s is not a readable file; left unchanged\n", file.c_str());
    return 1;
  }
  std::string defaults;
  // Unreadable defaults are no error yet: the text stays empty and ChangePrograms is left to
  // decide whether it can do without. Removing never reads them.
  if (!remove && !ReadText(defaults_path, defaults)) defaults.clear();
  std::vector<std::string> ours;
  for (const auto& m : catalog.modules) {
    // The drive option is quoted as one word, so a media folder with a blank gives '--drive=C=/my
    // media' and reaches the module as a single argument.
    std::string command = ShellWord(m.path) + " --root";
    if (!media.empty()) command += " " + ShellWord("--drive=C=" + media);
    ours.push_back(ProgramsEntry(m.description, command));
  }
  if (!remove && ours.empty()) {
    std::fprintf(stderr, "menuvox-savers: no modules in %s to register\n", folder.c_str());
    return 1;
  }
  ProgramsChange change;
  std::string error;
  if (!ChangePrograms(text, defaults, ours, folder, remove, change, error)) {
    std::fprintf(stderr, "menuvox-savers: %s: %s; left unchanged\n", exists ? file.c_str() : defaults_path.c_str(),
                 error.c_str());
    return 1;
  }
  // Returning here, before the backup is made, keeps a run that changes nothing from overwriting
  // an earlier backup with the current file.
  if (change.added == 0 && change.removed == 0) {
    if (remove) std::printf("No modules from %s in %s: nothing to remove.\n", folder.c_str(), file.c_str());
    else std::printf("All %zu modules are in %s already: nothing changed.\n", ours.size(), file.c_str());
    return 0;
  }
  const std::string backup = file + ".menuvox-savers.bak";
  if (exists && !fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec)) {
    std::fprintf(stderr, "menuvox-savers: cannot keep a backup as %s: %s; left unchanged\n", backup.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // In the same folder as the target, hence normally on the same file system, where rename
  // replaces the old file in one step and a reader sees either the old or the new text.
  const std::string temporary = file + ".menuvox-savers.tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << change.text;
    // Closed before the test, because a full disk may only show up when the last buffered bytes
    // are flushed.
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      std::fprintf(stderr, "menuvox-savers: cannot write %s; left unchanged\n", temporary.c_str());
      return 1;
    }
  }
  // The rename puts the temporary file in place of the old one, permissions included, so the old
  // file's permissions are copied over first.
  if (exists) fs::permissions(temporary, fs::status(file, ec).permissions(), ec);
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    std::fprintf(stderr, "menuvox-savers: cannot replace %s; left unchanged\n", file.c_str());
    return 1;
  }
  if (remove) {
    std::printf("Removed %d modules from the programs in %s", change.removed, file.c_str());
  } else {
    std::printf("Added %d modules to the programs in %s", change.added, file.c_str());
    if (!exists) std::printf(" (started from %s, every default hack kept)", defaults_path.c_str());
  }
  if (exists) std::printf("; the old file is %s", backup.c_str());
  std::printf(".\nRun xscreensaver-command -restart to use the new list.\n");
  if (!remove && geteuid() == 0)
    std::printf("Note: XScreenSaver runs no screen savers for root; register as the user who runs it.\n");
  return 0;
}

// Takes the whole text or nothing: "4" and "0.5" pass, "4s" fails on the leftover letter. The
// range is above 0 and up to 3600; writing the test as !(v > 0) also turns away NaN. On failure
// out is unchanged.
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
  // The pointers lead into the strings of args, which the caller keeps alive, and execv wants the
  // list closed by a null. The const_cast only suits its signature.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("menuvox-savers: fork");
    return 1;
  }
  if (child == 0) {
    execv(argv[0], argv.data());
    // Reached only when execv failed, as on success it does not return. _exit leaves the child
    // without flushing output buffers copied from the parent, which would print their text twice;
    // 127 is what shells report for a command they cannot run.
    std::fprintf(stderr, "menuvox-savers: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool terminated = false;
  auto term_at = Clock::time_point::max();
  for (;;) {
    int status = 0;
    // WNOHANG makes this a poll every 10 ms instead of a blocking wait, so that the time limit and
    // an interrupt are noticed while the module is still running.
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Asked to end, a module cleans up and then ends by that signal.
      if (terminated && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return 0;
      // As in a shell, a module killed by signal 11 gives 128 + 11 = 139. A SIGTERM sent by
      // someone else gives 143, since only one requested here counts as a normal end.
      return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    const auto now = Clock::now();
    const bool due = seconds > 0 && now - start >= std::chrono::duration<double>(seconds);
    // SIGTERM is sent once, whichever comes first, the time limit or the interrupt; terminated
    // keeps later rounds from repeating it and from moving term_at.
    if (!terminated && (due || g_interrupted)) {
      kill(child, SIGTERM);   // the module fades out and ends, as under XScreenSaver
      terminated = true;
      term_at = now;
    } else if (terminated && now - term_at > std::chrono::seconds(5)) {
      // More than five seconds after SIGTERM a module that still runs is killed outright, so it
      // cannot hold up the chooser. The loop goes on until waitpid has collected it, and the
      // result is then 137.
      kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void PrintList(const std::string& folder, const SaverCatalog& c, bool verbose) {
  std::printf("Screen savers in %s:\n", folder.c_str());
  size_t width = 4;
  for (const auto& m : c.modules) width = std::max(width, m.name.size());
  // Counts from 1 in catalog order, the same numbering Choose turns back into an index, so both
  // must go through the modules in the same order.
  int n = 0;
  for (const auto& m : c.modules) std::printf("  %2d  %-*s  %s\n", ++n, int(width), m.name.c_str(), m.description.c_str());
  if (c.modules.empty()) std::printf("  (none)\n");
  if (verbose && !c.problems.empty()) {
    std::printf("Not listed:\n");
    for (const auto& p : c.problems) std::printf("  %s: %s\n", p.name.c_str(), p.reason.c_str());
  }
  if (verbose && !c.unsigned_programs.empty()) {
    std::printf("Programs without a saver signature:");
    for (const auto& u : c.unsigned_programs) std::printf(" %s", u.c_str());
    std::printf("\n");
  }
}

// A choice that is a number from end to end is taken only as a list number: with five modules "5"
// gives index 4, while "0" and "6" give null. Other text must equal a file name exactly, case
// included. The pointer leads into the catalog and is good only as long as that is unchanged.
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

// Matches the bare name or the name followed by "=", so "--drive=C=/x" counts as --drive but
// "--drives" does not.
bool HasOption(const std::vector<std::string>& args, const std::string& name) {
  for (const auto& a : args)
    if (a == name || a.rfind(name + "=", 0) == 0) return true;
  return false;
}

// A DOS program is listed, but runs on DOS or in DOSBox, not here.
bool IsDosProgram(const SaverEntry& m) {
  // Longer than 4, so that a file named just ".exe" does not count.
  return m.name.size() > 4 && (m.name.compare(m.name.size() - 4, 4, ".EXE") == 0 ||
                               m.name.compare(m.name.size() - 4, 4, ".exe") == 0);
}

std::vector<std::string> ModuleCommand(const SaverEntry& m, const std::string& media,
                                       const std::vector<std::string>& extra) {
  std::vector<std::string> args{m.path};
  // A --drive among the user's own module options suppresses the default one. The path must stay
  // first: RunModule executes args[0], and the preview code inserts its options right behind it.
  if (!media.empty() && !HasOption(extra, "--drive")) args.push_back("--drive=C=" + media);
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, choice, media, previews, defaults = kSystemDefaults;
  double demo = 0, seconds = 4;
  bool gif = false, verbose = false, do_register = false, do_unregister = false;
  std::vector<std::string> extra, positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it through the reference
    // capture, so the loop does not read it again as an option. With nothing left it ends the
    // program with status 2.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "menuvox-savers: %s: missing value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--") {
      // Everything behind "--" is for the module and is not examined here, even words that look
      // like the chooser's own options.
      extra.assign(argv + i + 1, argv + argc);
      break;
    } else if (a == "--help") {
      std::printf("%s", Usage().c_str());
      return 0;
    } else if (a == "--version") {
      std::printf("menuvox-savers (MenuVox screen savers) 1.0.0 - the saver chooser\n");
      return 0;
    } else if (a == "--demo") {
      const char* v = value("--demo");
      if (!ParseSeconds(v, demo)) {
        std::fprintf(stderr, "menuvox-savers: --demo: expected seconds from 0 to 3600, got '%s'\n", v);
        return 2;
      }
    } else if (a == "--seconds") {
      const char* v = value("--seconds");
      if (!ParseSeconds(v, seconds)) {
        std::fprintf(stderr, "menuvox-savers: --seconds: expected seconds from 0 to 3600, got '%s'\n", v);
        return 2;
      }
    } else if (a == "--previews") {
      previews = value("--previews");
    } else if (a == "--media") {
      media = value("--media");
    } else if (a == "--gif") {
      gif = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--register-xscreensaver") {
      do_register = true;
    } else if (a == "--unregister-xscreensaver") {
      do_unregister = true;
    } else if (a == "--xscreensaver-defaults") {
      defaults = value("--xscreensaver-defaults");
    } else if (a.size() > 1 && a[0] == '-' && !(a.size() > 1 && a[1] >= '0' && a[1] <= '9')) {
      // A dash followed by a digit does not get here: "-5" is kept as a positional argument and
      // later reported as no such module. A lone "-" is positional as well.
      std::fprintf(stderr, "menuvox-savers: %s: unknown option (see --help)\n", a.c_str());
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  std::error_code ec;
  // Only the first positional argument can be the folder, and only if it exists as one; otherwise
  // it is the module choice. That is why two arguments left over mean that the first was not a
  // folder.
  if (!positional.empty() && fs::is_directory(positional.front(), ec)) {
    folder = positional.front();
    positional.erase(positional.begin());
  }
  if (positional.size() > 1) {
    std::fprintf(stderr, "menuvox-savers: one module at a time, got '%s' and '%s' (is '%s' a folder?)\n",
                 positional[0].c_str(), positional[1].c_str(), positional[0].c_str());
    return 2;
  }
  if (!positional.empty()) choice = positional.front();
  if (folder.empty()) folder = ModuleFolder();
  if (media.empty()) {
    // Tried in order relative to the module folder, the first that exists winning. From
    // /usr/libexec/menuvox-savers the last one leads to /usr/share/menuvox-savers/sample. If none
    // exists media stays empty and no drive option is passed on.
    for (const char* guess : {"../sample", "../share/menuvox-savers/sample", "../../share/menuvox-savers/sample"}) {
      const fs::path p = fs::path(folder) / guess;
      if (fs::is_directory(p, ec)) {
        media = fs::weakly_canonical(p, ec).string();
        break;
      }
    }
  } else if (!fs::is_directory(media, ec)) {
    std::fprintf(stderr, "menuvox-savers: --media: '%s' is not a folder\n", media.c_str());
    return 2;
  }

  SaverCatalog catalog;
  std::string error;
  if (!ScanSaverFolder(folder, catalog, error)) {
    std::fprintf(stderr, "menuvox-savers: %s\n", error.c_str());
    return 2;
  }

  if (do_register && do_unregister) {
    std::fprintf(stderr, "menuvox-savers: --register-xscreensaver and --unregister-xscreensaver: one at a time\n");
    return 2;
  }
  // Needs the catalog but neither a display nor a running module, so it returns before the signal
  // handlers are set up.
  if (do_register || do_unregister) {
    folder = fs::weakly_canonical(folder, ec).string();
    return ChangeXScreenSaver(catalog, folder, media, defaults, do_unregister);
  }

  // Installed before any module is started, so that an interrupt ends the module through RunModule
  // and does not leave it running alone. The child does not inherit the handler: exec puts caught
  // signals back to their default.
  struct sigaction sa{};
  sa.sa_handler = &OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  if (!previews.empty()) {
    if (!fs::is_directory(previews, ec) && !fs::create_directories(previews, ec)) {
      std::fprintf(stderr, "menuvox-savers: --previews: cannot make the folder '%s'\n", previews.c_str());
      return 2;
    }
    int failures = 0;
    char at[32], end[32];
    std::snprintf(at, sizeof at, "%g", seconds);
    // Escape is pressed 0.05 s after the snapshot, so the picture is taken before the module is
    // told to end: with the default of 4 the two times are "4" and "4.05".
    std::snprintf(end, sizeof end, "%g", seconds + 0.05);
    for (const auto& m : catalog.modules) {
      if (g_interrupted) break;
      if (IsDosProgram(m)) {
        std::printf("  %-12s (a DOS program: no preview here)\n", m.name.c_str());
        continue;
      }
      const std::string png = (fs::path(previews) / (m.name + ".png")).string();
      std::vector<std::string> args = ModuleCommand(m, media, extra);
      // Placed straight after the program path, ahead of the drive option and the user's own
      // module options. RunModule gets no time limit here, as the Escape key ends the module.
      args.insert(args.begin() + 1, {"--headless", "--time", "12:00", "--input", std::string(end) + ":key=Escape",
                                     "--snapshot", std::string(at) + "=" + png, "--timeout", "600"});
      if (gif) args.insert(args.begin() + 1, {"--record", (fs::path(previews) / (m.name + ".gif")).string()});
      const int code = RunModule(args, 0);
      std::printf("  %-12s %s%s%s\n", m.name.c_str(), png.c_str(), gif ? " and .gif" : "",
                  code == 0 ? "" : (" (exit code " + std::to_string(code) + ")").c_str());
      // One failing module does not stop the rest; it only turns the final exit status into 1. DOS
      // programs are skipped above and do not count as failures.
      failures += code != 0;
    }
    std::printf("Previews of %zu modules in %s\n", catalog.modules.size(), previews.c_str());
    return failures == 0 ? 0 : 1;
  }

  if (demo > 0) {
    if (!HaveDisplay()) {
      std::fprintf(stderr, "menuvox-savers: --demo needs a display (try --previews DIR)\n");
      return 2;
    }
    if (catalog.modules.empty()) {
      std::fprintf(stderr, "menuvox-savers: no modules in %s\n", folder.c_str());
      return 1;
    }
    int n = 0;
    for (const auto& m : catalog.modules) {
      if (g_interrupted) break;
      std::printf("[%d/%zu] %s - %s\n", ++n, catalog.modules.size(), m.name.c_str(), m.description.c_str());
      // Shows the title before the module starts even when the output goes to a pipe, where it
      // would otherwise wait in the buffer.
      std::fflush(stdout);
      if (IsDosProgram(m)) continue;
      // The exit status is ignored, so a module that fails does not end the reel. An interrupt
      // ends the current module, and the test at the top of the loop then stops the rest.
      RunModule(ModuleCommand(m, media, extra), demo);
    }
    return 0;
  }

  // Listing needs no display, so it comes before that check and works on a plain console too.
  if (choice.empty()) {
    PrintList(folder, catalog, verbose);
    return 0;
  }
  const SaverEntry* m = Choose(catalog, choice);
  if (m == nullptr) {
    std::fprintf(stderr, "menuvox-savers: no module '%s' in %s (run menuvox-savers %s for the list)\n",
                 choice.c_str(), folder.c_str(), folder.c_str());
    return 1;
  }
  if (IsDosProgram(*m)) {
    std::fprintf(stderr, "savers: %s is a DOS program: run it on DOS beside the shell, or in DOSBox (make run-dos)\n",
                 m->name.c_str());
    return 1;
  }
  if (!HaveDisplay()) {
    std::fprintf(stderr, "menuvox-savers: no display to show %s in (try --previews DIR)\n", m->name.c_str());
    return 2;
  }
  std::printf("%s - %s: press a key or move the mouse to end it.\n", m->name.c_str(), m->description.c_str());
  std::fflush(stdout);
  // No time limit: the module runs until it ends by itself or the chooser is interrupted, and its
  // status becomes the chooser's own.
  return RunModule(ModuleCommand(*m, media, extra), 0);
}
