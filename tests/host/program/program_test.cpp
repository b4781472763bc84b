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

namespace fs = std::filesystem;

namespace {

struct Result {
  int code;
  std::string err;
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("mvx_host_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Run(const std::string& args) {
    const std::string err = (dir / "stderr.txt").string();
    const int status = std::system((std::string(BLOOD_EXE) + " --headless " + args + " 2> " + err).c_str());
    std::ifstream f(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>())};
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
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
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << bad << ": " << r.err;
    EXPECT_EQ(r.err.rfind("blood: ", 0), 0u) << r.err;
  }
}

TEST_F(Program, SnapshotsInBothFormatsAndTheReport) {
  const Result r = Run("--time 12:00:00.00 --input 2:key=Escape --snapshot poll:3=" + Path("f3.bin") +
                       " --snapshot poll:3=" + Path("f3.png") + " --snapshot exit=" + Path("end.bin") +
                       " --report " + Path("r.json"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp("f3.bin").size(), 64000u + 768);
  EXPECT_EQ(Slurp("end.bin").size(), 4000u + 768);   // text mode: characters and attributes
  EXPECT_EQ(Slurp("f3.png").substr(1, 3), "PNG");
  const std::string json = Slurp("r.json");
  for (const char* field : {"\"exit_code\": 0", "\"video_mode\": 2", "\"timer_vector_restored\": true",
                            "\"pit_divisor\": 65536", "\"keyboard_vector_restored\": true",
                            "\"mouse_callback_removed\": true", "\"keys_in_buffer\": 0", "\"text_lines\": []",
                            "\"description\": \"Blood (VGA)\"", "\"input_polls\": ", "\"virtual_seconds\": "}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
  }
}

TEST_F(Program, TimeoutStopsAHungRunWith124) {
  const Result r = Run("--timeout 1.5 --report " + Path("r.json"));
  EXPECT_EQ(r.code, 124);
  EXPECT_NE(Slurp("r.json").find("\"exit_code\": 124"), std::string::npos);
}

TEST_F(Program, HeapTooSmallEndsWith203AndGivesTheVectorsBack) {
  const Result r = Run("--heap 40 --report " + Path("r.json"));
  EXPECT_EQ(r.code, 203);
  const std::string json = Slurp("r.json");
  EXPECT_NE(json.find("\"timer_vector_restored\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"mouse_callback_removed\": true"), std::string::npos) << json;
}

TEST_F(Program, SigtermEndsThroughTheClosingPath) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string report = Path("r.json");
    execl(BLOOD_EXE, BLOOD_EXE, "--headless", "--report", report.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(took, 10.0);   // generous: only a hang fails this
  const std::string json = Slurp("r.json");
  EXPECT_NE(json.find("\"video_mode\": 2"), std::string::npos) << json;
  EXPECT_NE(json.find("\"timer_vector_restored\": true"), std::string::npos);
}

}  // namespace
