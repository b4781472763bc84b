// Recording as a user runs it: the files, the refusals with exit code 2, the progress line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/hardware.h"
#include "platform/vga.h"
#include "video_reader.h"
#include "support/test_folder.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int code;
  std::string err;
};

class VideoProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = FreshTestFolder("mvx_video_program_");
    fs::create_directories(dir / "out");
  }
  void TearDown() override {
    if (mounted) std::system(("umount " + Out("")).c_str());
    fs::remove_all(dir);
  }

  // Runs `shell_prefix program --headless args` through the shell, stderr to a file.
  Result Run(const std::string& program, const std::string& args, const std::string& shell_prefix = "") {
    const std::string err = (dir / "stderr.txt").string();
    const std::string command = shell_prefix + program + " --headless " + args + " 2> " + err;
    const int status = std::system(command.c_str());
    std::ifstream f(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>())};
  }

  // Runs blood with stderr on a new terminal; returns all it wrote there.
  std::string RunOnTerminal(const std::vector<std::string>& args, int& code) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::vector<char*> argv{const_cast<char*>(BLOOD_EXE), const_cast<char*>("--headless")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(BLOOD_EXE, argv.data());
      _exit(127);
    }
    std::string text;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) text.append(buf, size_t(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;   // EIO once the program has closed the terminal
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(master);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
  }

  std::string Out(const std::string& name) const { return (dir / "out" / name).string(); }
  std::vector<std::string> OutNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  bool mounted = false;
};

// Retraces up to the end of a run, and the picture it ended on.
int FramesFor(uint64_t end_clock) {
  int n = 1;
  for (uint64_t t = VgaNextRetraceStart(0); t <= end_clock; t = VgaNextRetraceStart(t)) ++n;
  return n;
}

TEST_F(VideoProgram, OneRunIntoAGifAVideoAndAnother) {
  const Result r = Run(STARFIELD_EXE, "--timeout 2 --record " + Out("s.gif") + " --record " + Out("s.mp4") +
                                          " --record " + Out("s.webm"));
  ASSERT_EQ(r.code, 124) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(OutNames(), (std::vector<std::string>{"s.gif", "s.mp4", "s.webm"}));
  for (const char* name : {"s.mp4", "s.webm"}) {
    const DecodedVideo v = ReadVideo(Out(name), {});
    ASSERT_EQ(v.error, "") << name;
    // 640x480 at two video pixels per picture pixel; the VGA model's 70 Hz in every mode.
    EXPECT_EQ(v.width, 1280) << name;
    EXPECT_EQ(v.height, 960) << name;
    EXPECT_EQ(v.frames, FramesFor(2 * uint64_t(kPitHz))) << name;
  }
  EXPECT_EQ(std::ifstream(Out("s.gif")).get(), 'G');
}

TEST_F(VideoProgram, RefusalsExitWith2AndLeaveNoFile) {
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c : {Case{"--record OUT/x.avi", "must end in .gif, .mp4 or .webm, got"},
                        Case{"--record OUT/x.mp4 --record OUT/x.mp4", "given twice"},
                        Case{"--record OUT/no/x.webm", "does not exist"},
                        Case{"--record-scale 9 --record OUT/x.mp4", "from 1 to 6"}}) {
    std::string args = c.args;
    for (size_t at; (at = args.find("OUT/")) != std::string::npos;) args.replace(at, 4, Out(""));
    const Result r = Run(BLOOD_EXE, "--timeout 1 " + args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(OutNames().empty()) << c.args;
  }
}

TEST_F(VideoProgram, TheSameRunGivesTheSameFile) {
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  for (const char* name : {"a.mp4", "a.webm"}) {
    std::string first;
    for (int run = 0; run < 2; ++run) {
      const Result r = Run(BLOOD_EXE, "--time 12:00:00.00 --timeout 1.5 --record " + Out(name));
      ASSERT_EQ(r.code, 124) << r.err;
      if (run == 0) first = slurp(Out(name));
      else EXPECT_TRUE(first == slurp(Out(name))) << name;
    }
    EXPECT_GT(first.size(), 1000u);
  }
}

// A program whose video module is not where it belongs says so before it starts.
TEST_F(VideoProgram, WithoutTheVideoModuleARecordingIsRefused) {
  // Two folders down: the places an installed program looks in, relative to
  // its own (../lib, ../../lib), are then in this folder too. From /tmp/x/blood,
  // ../../lib would be /lib, where an installed package's module is.
  fs::create_directories(dir / "lone" / "bin");
  const std::string lone = (dir / "lone" / "bin" / "blood").string();
  fs::copy_file(BLOOD_EXE, lone);
  const Result r = Run(lone, "--timeout 1 --record " + Out("b.mp4"));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot record '" + Out("b.mp4") + "': cannot load the video module"), std::string::npos)
      << r.err;
  EXPECT_TRUE(OutNames().empty());
  // A GIF needs no module.
  EXPECT_EQ(Run(lone, "--timeout 1 --record " + Out("b.gif")).code, 124);
}

// A file-size limit stands in for a full disk: the same failed write, on any machine.
TEST_F(VideoProgram, AFailedWriteEndsTheRunWith2AndLeavesNoFile) {
  for (const char* name : {"b.mp4", "b.webm"}) {
    const Result r = Run(BLOOD_EXE, "--timeout 120 --record " + Out(name) + " --report " + (dir / "r.json").string(),
                         "ulimit -f 512; exec ");
    EXPECT_EQ(r.code, 2) << name;
    EXPECT_NE(r.err.find("cannot write '" + Out(name) + "': File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(OutNames().empty()) << name;
    // It stopped when the write failed, not at the timeout.
    std::ifstream f(dir / "r.json");
    const std::string json((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"exit_code\": 0"), std::string::npos) << json;
  }
}

TEST_F(VideoProgram, AFullDiskEndsTheRunWith2AndLeavesNoFile) {
  if (std::system(("mount -t tmpfs -o size=300k tmpfs " + Out("") + " 2>/dev/null").c_str()) != 0 &&
      std::system(("unshare -rm true 2>/dev/null")) != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  // Without rights to mount here, a private mount namespace holds the small disk.
  const bool direct = fs::space(Out("")).capacity < 1024 * 1024;
  mounted = direct;
  const std::string prefix =
      direct ? "" : "unshare -rm sh -c 'mount -t tmpfs -o size=300k tmpfs " + Out("") + " && exec \"$0\" \"$@\"' ";
  const Result r = Run(BLOOD_EXE, "--timeout 120 --record " + Out("b.mp4"), prefix);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot write '" + Out("b.mp4") + "': No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(OutNames().empty());
}

TEST_F(VideoProgram, ProgressLineOnlyOnATerminal) {
  int code = -1;
  const std::string shown = RunOnTerminal({"--timeout", "3", "--record", Out("b.mp4")}, code);
  EXPECT_EQ(code, 124);
  EXPECT_NE(shown.find("\rblood: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" s of virtual time, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("% of --timeout 3 s, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" written"), std::string::npos) << shown;
  // The line is taken away at the end: blanks, then back to the left edge.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), '\r');
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;

  // The same run into a file says nothing.
  const Result quiet = Run(BLOOD_EXE, "--timeout 3 --record " + Out("c.mp4"));
  EXPECT_EQ(quiet.code, 124);
  EXPECT_EQ(quiet.err, "");

  // A short run that records nothing says nothing, even on a terminal.
  EXPECT_EQ(RunOnTerminal({"--timeout", "3"}, code), "");
  EXPECT_EQ(code, 124);
}

}  // namespace
