// Every module as a DOS program in DOSBox against the same module on the
// virtual PC: the snapshots at the same input polls byte for byte, the exit
// code, the vectors and timer rate left behind, other adapters, a heap cap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_folder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuild = MVX_BUILD_DIR;
constexpr uint32_t kStartTicks = 654321;           // 09:58:58.88 on the virtual PC
constexpr const char* kStartTime = "09:58:58.88";

bool HaveDosbox() { return std::system("command -v dosbox > /dev/null 2>&1") == 0; }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The characters of a text-mode snapshot (every other byte of the first 4000).
std::string TextOf(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < 4000 && i < raw.size(); i += 2) text += raw[i];
  return text;
}

struct DosRun {
  std::string program;           // 8.3 name without .EXE
  std::string args;              // its command line
  std::string machine = "svga_s3";
  std::string input;             // host --input syntax
  std::vector<uint32_t> polls;   // snapshots at these input polls
  bool exit_snapshot = false;
  uint32_t heap_kb = 0;
  double timeout = 12;
};

struct DosResult {
  int errorlevel = -1;
  std::string before, after;   // the checker's findings around the module
  fs::path dir;
  FolderRemover remover;   // the drive goes when the test is done with it, however it ends
};

// A drive with the module, the sample media beside it, and the shell's
// MENUVOX.EXE and MENUVOX.INI in C:\SHELL on the PATH.
fs::path MakeDrive(const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("mvx-dosbox-" + tag + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "SHELL");
  for (const char* media : {"MVXLOGO.FLI", "MVXLOGO.PCX"}) fs::copy_file(kBuild / "sample" / media, dir / media);
  for (const char* shell : {"MENUVOX.EXE", "MENUVOX.INI"}) fs::copy_file(kBuild / "sample" / shell, dir / "SHELL" / shell);
  return dir;
}

DosResult RunInDosbox(const DosRun& run, const std::string& tag) {
  DosResult result;
  result.dir = MakeDrive(tag);
  result.remover = FolderRemover(result.dir);
  const fs::path& dir = result.dir;
  fs::copy_file(kBuild / "dos" / "test" / (run.program + ".EXE"), dir / (run.program + ".EXE"));
  fs::copy_file(kBuild / "dos" / "test" / "CHECKVEC.EXE", dir / "CHECKVEC.EXE");
  std::string req = "ticks=" + std::to_string(kStartTicks) + "\r\n";
  req += "timeout=" + std::to_string(run.timeout) + "\r\n";
  if (!run.input.empty()) req += "input=" + run.input + "\r\n";
  if (run.heap_kb != 0) req += "heap=" + std::to_string(run.heap_kb) + "\r\n";
  for (uint32_t p : run.polls) req += "snapshot=poll:" + std::to_string(p) + "=P" + std::to_string(p) + ".BIN\r\n";
  if (run.exit_snapshot) req += "snapshot=exit=EXIT.BIN\r\n";
  Write(dir / "TESTREQ.TXT", req);
  std::string bat = "@echo off\r\nSET PATH=C:\\SHELL\r\nCHECKVEC.EXE BEFORE.TXT\r\n" + run.program + ".EXE " + run.args + "\r\n";
  for (int level : {203, 124, 2, 1, 0}) {
    bat += "IF ERRORLEVEL " + std::to_string(level) + " ECHO " + std::to_string(level) + "> RESULT.TXT\r\n";
    bat += "IF ERRORLEVEL " + std::to_string(level) + " GOTO done\r\n";
  }
  bat += ":done\r\nCHECKVEC.EXE AFTER.TXT\r\n";
  Write(dir / "RUN.BAT", bat);
  Write(dir / "dosbox.conf", "[sdl]\noutput=surface\n[dosbox]\nmachine=" + run.machine +
                                 "\nmemsize=16\n[cpu]\ncore=normal\ncycles=fixed 40000\n[mixer]\nnosound=true\n"
                                 "[speaker]\npcspeaker=false\n[dos]\nxms=true\nems=true\n");
  // The test build ends the module itself at its timeout; `timeout` is for DOSBox,
  // with room for a loaded machine (emulated time then runs slower than the clock).
  const std::string command = "cd '" + dir.string() +
                              "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout " +
                              std::to_string(static_cast<int>(run.timeout) * 4 + 30) +
                              " dosbox -conf dosbox.conf -c 'mount c \"" + dir.string() +
                              "\"' -c c: -c 'call RUN.BAT' -c exit > dosbox.log 2>&1";
  std::system(command.c_str());
  const std::string level = Trim(Slurp(dir / "RESULT.TXT"));
  if (!level.empty()) result.errorlevel = std::atoi(level.c_str());
  result.before = Slurp(dir / "BEFORE.TXT");
  result.after = Slurp(dir / "AFTER.TXT");
  return result;
}

// The same module on the virtual PC, in the same drive layout; returns its exit code.
int RunOnVirtualPc(const std::string& host, const DosRun& run, const fs::path& dir, const std::string& extra = "") {
  std::string command = "cd '" + dir.string() + "' && '" + (kBuild / "bin" / host).string() +
                        "' --headless --time " + kStartTime + " --drive C=. --env 'PATH=C:\\SHELL' --timeout " +
                        std::to_string(static_cast<int>(run.timeout)) + " " + extra;
  if (!run.input.empty()) command += " --input '" + run.input + "'";
  if (run.heap_kb != 0) command += " --heap " + std::to_string(run.heap_kb);
  for (uint32_t p : run.polls) command += " --snapshot poll:" + std::to_string(p) + "=v" + std::to_string(p) + ".bin";
  if (run.exit_snapshot) command += " --snapshot exit=vexit.bin";
  command += " " + run.args + " > vpc.log 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the checker saw must not change: vectors 08h, 09h, 33h, the event routine, the rate.
// (The rate is the highest count seen, so it is compared as a range.)
void ExpectMachineGivenBack(const DosResult& r) {
  ASSERT_FALSE(r.before.empty()) << "the checker did not run before the module";
  const size_t rate = r.after.find("rate=");
  ASSERT_NE(rate, std::string::npos) << "the checker did not run after the module";
  EXPECT_EQ(r.before.substr(0, r.before.find("rate=")), r.after.substr(0, rate)) << "vectors left changed";
  EXPECT_NE(r.after.find("callback=none"), std::string::npos) << "the mouse event routine is still there";
  EXPECT_GT(std::atoi(r.after.c_str() + rate + 5), 60000) << "the timer is not back at the BIOS rate";
}

struct ModuleCase {
  const char* test;
  const char* program;
  const char* host;
  std::vector<uint32_t> polls;   // the first poll and one many frames later
};

const ModuleCase kModules[] = {
    {"Blood", "BLOOD", "blood", {1, 120}},          {"Starfield", "STARFLD", "starfield", {1, 600}},
    {"Babywalk", "BABYWALK", "babywalk", {1, 40}},  {"Logosoft", "LOGOSOFT", "logosoft", {1, 60}},
    {"Logosoft2", "LOGOSFT2", "logosoft2", {1, 3}}, {"Logoscroll", "LOGOSCRL", "logoscroll", {1, 60}},
    {"Logomove", "LOGOMOVE", "logomove", {1, 60}},  {"Lineart", "LINEART", "lineart", {1, 150}},
    {"Fliplay", "FLIPLAY", "fliplay", {1, 60}},     {"Pcxview", "PCXVIEW", "pcxview", {1, 2}},
    {"Shelllogo", "SHELLOGO", "shelllogo", {1, 60}},
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.program; }

class DosboxModule : public testing::TestWithParam<ModuleCase> {
 protected:
  void SetUp() override {
    if (!HaveDosbox()) GTEST_SKIP() << "dosbox is not installed (make test-deps)";
  }
};

TEST_P(DosboxModule, SameScreensExitCodeAndVectorsAsTheVirtualPc) {
  const ModuleCase& c = GetParam();
  DosRun run;
  run.program = c.program;
  run.polls = c.polls;
  run.input = "6:key=Escape";
  run.exit_snapshot = true;
  const DosResult dos = RunInDosbox(run, c.host);
  const int vpc = RunOnVirtualPc(c.host, run, dos.dir);
  EXPECT_EQ(dos.errorlevel, vpc) << "ERRORLEVEL in DOSBox against the virtual PC's exit code";
  EXPECT_EQ(vpc, 0);
  for (uint32_t p : c.polls) {
    const std::string got = Slurp(dos.dir / ("P" + std::to_string(p) + ".BIN"));
    const std::string want = Slurp(dos.dir / ("v" + std::to_string(p) + ".bin"));
    ASSERT_FALSE(want.empty()) << "the virtual PC took no snapshot at poll " << p;
    ASSERT_EQ(got.size(), want.size()) << "poll " << p << ": another mode or no snapshot in DOSBox";
    size_t first = 0;
    while (first < got.size() && got[first] == want[first]) ++first;
    EXPECT_EQ(first, got.size()) << "poll " << p << ": first difference at byte " << first << " of " << got.size()
                                 << (first >= got.size() - 768 ? " (DAC)" : " (screen)");
  }
  // Back in a text mode the screen left behind is the same too. (A module that
  // ends in graphics shows its last frame, which depends on when the key came:
  // DOSBox sees the script's time only to a timer tick.)
  const std::string left = Slurp(dos.dir / "vexit.bin");
  if (left.size() == 4000 + 768) {
    EXPECT_TRUE(Slurp(dos.dir / "EXIT.BIN") == left) << "the text screens at exit differ";
  }
  ExpectMachineGivenBack(dos);
}

INSTANTIATE_TEST_SUITE_P(AllModules, DosboxModule, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<ModuleCase>& i) { return std::string(i.param.test); });

// The other kinds of input of the script end the modules the same way.
struct InputCase {
  const char* test;
  const char* program;
  const char* host;
  const char* input;
};

const InputCase kInputs[] = {
    {"MouseMove", "BLOOD", "blood", "2:mouse=move:40:3"},
    {"MouseButton", "SHELLOGO", "shelllogo", "2:mouse=down:left,2.5:mouse=up:left"},
    {"MouseMoveInMode12h", "STARFLD", "starfield", "2:mouse=move:-5:300"},
    {"KeyWord", "LINEART", "lineart", "2:key=0x1E41"},
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.program << " " << c.input; }

class DosboxInput : public testing::TestWithParam<InputCase> {
 protected:
  void SetUp() override {
    if (!HaveDosbox()) GTEST_SKIP() << "dosbox is not installed (make test-deps)";
  }
};

TEST_P(DosboxInput, EndsTheModuleAsOnTheVirtualPc) {
  const InputCase& c = GetParam();
  DosRun run;
  run.program = c.program;
  run.input = c.input;
  run.exit_snapshot = true;
  run.timeout = 8;
  const DosResult dos = RunInDosbox(run, std::string("input-") + c.host);
  const int vpc = RunOnVirtualPc(c.host, run, dos.dir);
  EXPECT_EQ(vpc, 0);
  EXPECT_EQ(dos.errorlevel, 0) << "124: the input did not reach the module";
  EXPECT_TRUE(Slurp(dos.dir / "EXIT.BIN") == Slurp(dos.dir / "vexit.bin")) << "the screens at exit differ";
  ExpectMachineGivenBack(dos);
}

INSTANTIATE_TEST_SUITE_P(Script, DosboxInput, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<InputCase>& i) { return std::string(i.param.test); });

class DosboxMachine : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDosbox()) GTEST_SKIP() << "dosbox is not installed (make test-deps)";
  }
};

// With an EGA, lineart draws in 640x200, or 640x350 with /H, as on the virtual PC's EGA.
TEST_F(DosboxMachine, LineartOnAnEgaInBothResolutions) {
  for (const char* args : {"", "/H"}) {
    SCOPED_TRACE(std::string("arguments '") + args + "'");
    DosRun run;
    run.program = "LINEART";
    run.args = args;
    run.machine = "ega";
    run.polls = {1, 40};
    run.input = "5:key=Escape";
    const DosResult dos = RunInDosbox(run, args[0] != 0 ? "ega-lineart-high" : "ega-lineart");
    const int vpc = RunOnVirtualPc("lineart", run, dos.dir, "--adapter ega");
    EXPECT_EQ(dos.errorlevel, vpc);
    for (uint32_t p : run.polls) {
      const std::string got = Slurp(dos.dir / ("P" + std::to_string(p) + ".BIN"));
      const std::string want = Slurp(dos.dir / ("v" + std::to_string(p) + ".bin"));
      const size_t pixels = 640u * (args[0] != 0 ? 350 : 200);
      ASSERT_EQ(want.size(), pixels + 768);
      ASSERT_EQ(got.size(), want.size()) << "poll " << p << ": another mode in DOSBox";
      // An EGA has no DAC to read back (DOSBox answers FFh): the pixels are compared.
      EXPECT_TRUE(got.compare(0, pixels, want, 0, pixels) == 0) << "poll " << p << ": the pixels differ";
    }
    ExpectMachineGivenBack(dos);
  }
}

// The modules that need a VGA tell so on an EGA and end with 0.
TEST_F(DosboxMachine, VgaModulesRefuseAnEga) {
  for (const auto& [program, host] : std::vector<std::pair<const char*, const char*>>{
           {"BABYWALK", "babywalk"}, {"LOGOSOFT", "logosoft"}, {"LOGOSFT2", "logosoft2"},
           {"LOGOSCRL", "logoscroll"}, {"LOGOMOVE", "logomove"}}) {
    SCOPED_TRACE(program);
    DosRun run;
    run.program = program;
    run.machine = "ega";
    run.exit_snapshot = true;
    run.timeout = 6;
    const DosResult dos = RunInDosbox(run, std::string("ega-") + host);
    const int vpc = RunOnVirtualPc(host, run, dos.dir, "--adapter ega");
    EXPECT_EQ(vpc, 0);
    EXPECT_EQ(dos.errorlevel, 0);
    const char* message = "This program requires a VGA/MCGA card.";
    EXPECT_NE(TextOf(Slurp(dos.dir / "EXIT.BIN")).find(message), std::string::npos);
    EXPECT_NE(TextOf(Slurp(dos.dir / "vexit.bin")).find(message), std::string::npos);
    ExpectMachineGivenBack(dos);
  }
}

// On a CGA the line library needs a driver file that is not there: lineart says so, then ends with 1.
TEST_F(DosboxMachine, LineartOnACgaMissesItsDriverFile) {
  DosRun run;
  run.program = "LINEART";
  run.machine = "cga";
  run.input = "2:key=Space";
  run.exit_snapshot = true;
  const DosResult dos = RunInDosbox(run, "cga-lineart");
  const int vpc = RunOnVirtualPc("lineart", run, dos.dir, "--adapter cga");
  EXPECT_EQ(vpc, 1);
  EXPECT_EQ(dos.errorlevel, 1);
  const char* message = "Device driver file not found (CGA.GDV)";
  EXPECT_NE(TextOf(Slurp(dos.dir / "EXIT.BIN")).find(message), std::string::npos);
  EXPECT_NE(TextOf(Slurp(dos.dir / "vexit.bin")).find(message), std::string::npos);
  ExpectMachineGivenBack(dos);
}

// A heap too small for the back buffer: run-time error 203, and the vectors given back.
TEST_F(DosboxMachine, HeapTooSmallEndsWith203) {
  DosRun run;
  run.program = "LOGOSOFT";
  run.heap_kb = 16;
  run.timeout = 6;
  const DosResult dos = RunInDosbox(run, "heap-logosoft");
  const int vpc = RunOnVirtualPc("logosoft", run, dos.dir);
  EXPECT_EQ(vpc, 203);
  EXPECT_EQ(dos.errorlevel, 203);
  ExpectMachineGivenBack(dos);
}

}  // namespace
