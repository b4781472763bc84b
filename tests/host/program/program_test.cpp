// The host program as a user runs it: exit codes, output files, signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/test_folder.h"

namespace fs = std::filesystem;

namespace {

// What one run left behind: its exit code, or -1 if it did not exit normally, and the whole of its
// stderr.
struct Result {
  int code;
  std::string err;
};

// Gives a test its own folder for output files, deleted afterwards even when an assertion has
// ended the test early.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = FreshTestFolder("mvx_host_");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the program headless and waits for it to end. The arguments are pasted into a shell
  // command without quoting, so spaces separate them and paths must hold no characters special to
  // the shell. Each call overwrites the stderr file of the one before.
  Result Run(const std::string& args) {
    const std::string err = (dir / "stderr.txt").string();
    const int status = std::system((std::string(BLOOD_EXE) + " --headless " + args + " 2> " + err).c_str());
    std::ifstream f(err);
    // The value from std::system is a wait status, not an exit code, and has to be unpacked first.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>())};
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  // A file that does not exist reads as an empty string, so a missing report shows up as a field
  // that is not found.
  std::string Slurp(const char* name) const {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  fs::path dir;
};

TEST_F(Program, BadOptionsGiveOneLineAndExitCode2) {
  for (const char* bad : {"--bogus", "--scale 17", "--input 1:key=NoSuchKey", "--snapshot 1=x.jpg",
                          "--report /no/such/folder/r.json"}) {
    const Result r = Run(bad);
    EXPECT_EQ(r.code, 2) << bad;
    // Exactly one line break: a message must be there, and no usage text or second complaint may
    // follow it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << bad << ": " << r.err;
    EXPECT_EQ(r.err.rfind("blood: ", 0), 0u) << r.err;
  }
}

TEST_F(Program, SnapshotsInBothFormatsAndTheReport) {
  // Escape at second 2 ends the run, so no timeout is needed. Two snapshots at the same poll check
  // that one moment can be saved in both formats.
  const Result r = Run("--time 12:00:00.00 --input 2:key=Escape --snapshot poll:3=" + Path("f3.bin") +
                       " --snapshot poll:3=" + Path("f3.png") + " --snapshot exit=" + Path("end.bin") +
                       " --report " + Path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  // The size tells the modes apart: 64000 bytes plus 768 during the run, against 4000 plus 768 at
  // the exit, when the screen is back in text mode.
  EXPECT_EQ(Slurp("f3.bin").size(), 64000u + 768);
  EXPECT_EQ(Slurp("end.bin").size(), 4000u + 768);   // text mode: characters and attributes
  // A PNG file starts with the byte 0x89, so the letters begin at index 1.
  EXPECT_EQ(Slurp("f3.png").substr(1, 3), "PNG");
  const std::string json = Slurp("r.json");
  // Fields are looked for as plain text, spacing included. The last two have no value here, so
  // their numbers are left open.
  for (const char* field : {"\"exit_code\": 0", "\"video_mode\": 2", "\"timer_vector_restored\": true",
                            "\"pit_divisor\": 65536", "\"keyboard_vector_restored\": true",
                            "\"mouse_callback_removed\": true", "\"keys_in_buffer\": 0", "\"text_lines\": []",
                            "\"description\": \"Blood (VGA)\"", "\"input_polls\": ", "\"virtual_seconds\": "}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
  }
}

// A report of a run cut off mid-run says so: the timer is not given back there.
TEST_F(Program, TimeoutStopsAHungRunWith124) {
  const Result r = Run("--timeout 1.5 --report " + Path("r.json"));
  EXPECT_EQ(r.code, 124);
  const std::string json = Slurp("r.json");
  EXPECT_NE(json.find("\"exit_code\": 124"), std::string::npos) << json;
  EXPECT_NE(json.find("\"ended_by\": \"timeout\""), std::string::npos) << json;
  // The opposite case: a run ended by a key must report "exit", so the field can't be a fixed
  // word.
  const Result ended = Run("--input 1:key=Escape --report " + Path("e.json"));
  EXPECT_EQ(ended.code, 0);
  EXPECT_NE(Slurp("e.json").find("\"ended_by\": \"exit\""), std::string::npos);
}

// 0 KB is an empty heap, not the default: the back buffer does not fit.
TEST_F(Program, HeapTooSmallEndsWith203AndGivesTheVectorsBack) {
  for (const char* kb : {"0", "1", "40"}) {
    // If the module did start with so little memory, the timeout would end it with 124 and the
    // check for 203 would fail instead of hanging.
    const Result r = Run(std::string("--timeout 5 --heap ") + kb + " --report " + Path("r.json"));
    EXPECT_EQ(r.code, 203) << kb;
    const std::string json = Slurp("r.json");
    EXPECT_NE(json.find("\"timer_vector_restored\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"mouse_callback_removed\": true"), std::string::npos) << json;
  }
}

// Output files that cannot be written are found out before the module runs,
// not after it; nothing is left behind by the check.
TEST_F(Program, UnwritableOutputsAreRefusedBeforeTheRun) {
  // New files can't be created under /sys even by root, so the refusal does not depend on who runs
  // the tests.
  for (const std::string& bad : {std::string("--report /sys/mvx-r.json"), std::string("--record /sys/mvx-r.gif"),
                                 std::string("--snapshot exit=/sys/mvx-s.png")}) {
    // The exit snapshot is the witness: its path is writable, so the file would appear if the
    // module had run to its end.
    const Result r = Run("--timeout 30 " + bad + " --snapshot exit=" + Path("ok.bin"));
    EXPECT_EQ(r.code, 2) << bad << ": " << r.err;
    EXPECT_NE(r.err.find("/sys/mvx-"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("ok.bin"))) << bad << ": the module ran";
  }
  // That poll is not reached within a second, so a file found afterwards could come just from the
  // check.
  const Result ok = Run("--timeout 1 --report " + Path("r.json") + " --snapshot poll:999999999=" + Path("never.png"));
  EXPECT_EQ(ok.code, 124);
  EXPECT_FALSE(fs::exists(Path("never.png"))) << "the writability check leaves no file";
}

// A headless recording nothing ends would fill the disk.
TEST_F(Program, HeadlessRecordingNeedsAnEnd) {
  const Result r = Run("--record " + Path("r.gif"));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--timeout"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("r.gif")));
  // Either a timeout or scripted input counts as an end, and the recording is then accepted.
  EXPECT_EQ(Run("--record " + Path("t.gif") + " --timeout 1").code, 124);
  EXPECT_EQ(Run("--record " + Path("i.gif") + " --input 1:key=Escape").code, 0);
}



// SIGTERM, SIGHUP and SIGINT: the module's exit path runs, the report and the
// recording are written, and then the process ends by that signal. A signal
// that comes before the host is ready (here: blocked from the start and
// pending) is taken as soon as the handlers are in.
struct SignalCase {
  const char* name;
  int signal;
  // True if the signal is already pending when the program starts, false if the parent sends it
  // during the run.
  bool at_start;
};

class ProgramSignals : public Program, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignals, EndThroughTheClosingPathThenByTheSignal) {
  const SignalCase& c = GetParam();
  const std::string report = Path("r.json"), gif = Path("r.gif");
  // Forked directly and not through Run: the parent needs the process id to send the signal, and
  // the wait status must be the program's own, not a shell's.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (c.at_start) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, c.signal);
      // Blocking comes before raising. The other way round, the default action would kill the
      // child before it became the program.
      sigprocmask(SIG_BLOCK, &set, nullptr);
      raise(c.signal);   // pending across exec
    }
    execl(BLOOD_EXE, BLOOD_EXE, "--headless", "--timeout", "3000", "--report", report.c_str(), "--record",
          gif.c_str(), static_cast<char*>(nullptr));
    // Reached if execl fails. _exit skips the exit handlers and buffered output copied from the
    // test process.
    _exit(127);
  }
  if (!c.at_start) {
    // Leaves the program time to start and install its handlers; an earlier signal would test the
    // other case.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, c.signal);
  }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_LT(took, 20.0);   // generous: only a hang fails this
  const std::string json = Slurp("r.json");
  // The report holds the module's exit code, which is 0 after a regular close, although the
  // process itself dies by the signal.
  for (const char* field : {"\"exit_code\": 0", "\"ended_by\": \"signal\"", "\"video_mode\": 2",
                            "\"timer_vector_restored\": true"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
  }
  const std::string recording = Slurp("r.gif");
  // Guards the reads below, as an empty recording has no last character.
  ASSERT_GT(recording.size(), 6u);
  EXPECT_EQ(recording.substr(0, 6), "GIF89a");
  // A GIF ends with the trailer byte 0x3B, which is ';'. Its absence means that the recording was
  // cut off.
  EXPECT_EQ(recording.back(), ';') << "the GIF is finished";
}

// The last argument turns the name field into the end of the test name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignals,
                         ::testing::Values(SignalCase{"Term", SIGTERM, false}, SignalCase{"Hup", SIGHUP, false},
                                           SignalCase{"Int", SIGINT, false}, SignalCase{"TermAtStart", SIGTERM, true},
                                           SignalCase{"HupAtStart", SIGHUP, true},
                                           SignalCase{"IntAtStart", SIGINT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// nohup and background jobs ignore SIGHUP and SIGINT; the module keeps that.
TEST_F(Program, IgnoredHangupStaysIgnored) {
  const std::string report = Path("r.json");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // An ignored signal stays ignored across exec, whereas a handler would be reset. The program
    // therefore starts as it would under nohup.
    signal(SIGHUP, SIG_IGN);
    execl(BLOOD_EXE, BLOOD_EXE, "--headless", "--timeout", "2000", "--report", report.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGHUP);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Code 124 shows that the run lasted until its timeout, so the hangup did not end it.
  EXPECT_EQ(WEXITSTATUS(status), 124);
  EXPECT_NE(Slurp("r.json").find("\"ended_by\": \"timeout\""), std::string::npos);
}

}  // namespace
